// The community's records against the server's JSON rows: required and optional keys, absent versus
// null, the enumerations' texts, UUIDs and dates; and the rows written back with their keys in order.
#include "CommunityFixtures.h"

#include "app/community/CommunityRecords.h"
#include "app/community/CommunityText.h"
#include "platform/foundation/TextUtilities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Parses JSON text into an object; text that fails to parse or is not an object gives an empty
// object, which is why the case loop below asserts that each built row is non-empty.
QJsonObject recordsTestObject(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// A whole author row with exactly the three keys the author reader requires; it serves both as a
// nested `author` in question rows and as a record tested on its own.
const char* const recordsAuthor = R"({"id":"5b2f7e1c-0a7d-4c55-9f1e-2d3c4b5a6978","handle":"ann","is_developer":false})";

// A whole question row, with the keys of `changes` (an object's members, as JSON text) put over it.
QJsonObject recordsQuestionObject(const QByteArray& changes) {
    // The base row has every key a question needs, an upper-case id, a creation time with .250
    // seconds, and no `answered_at` or `author`, so the cases can test those two as absent.
    QJsonObject row = recordsTestObject(
        R"({"id":"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69","title":"How do I glide?","body":"",)"
        R"("author_id":"5B2F7E1C-0A7D-4C55-9F1E-2D3C4B5A6978","answers_count":2,)"
        R"("moderation_state":"visible","created_at":"2026-03-01T12:00:00.250Z"})");
    // A change is written as a fragment that starts with a comma, such as `,"answered_at":null`;
    // dropping that comma and adding braces makes it an object. An empty fragment gives `{}` and
    // leaves the row as it is.
    const QJsonObject over = QJsonDocument::fromJson("{" + changes.mid(changes.startsWith(',') ? 1 : 0) + "}").object();
    // `insert` replaces a key that is already there, so `,"moderation_state":"under_review"`
    // overrides the base's `visible` rather than adding a second key.
    for (auto key = over.begin(); key != over.end(); ++key) row.insert(key.key(), key.value());
    return row;
}
// Compact JSON text of a whole question row, so list bodies can be built by joining rows with
// commas inside brackets.
QByteArray recordsQuestionRow(const QByteArray& changes) {
    return QJsonDocument(recordsQuestionObject(changes)).toJson(QJsonDocument::Compact);
}

// Each case puts its keys over the base row, may take one key out, and says whether the row must
// read; `check` runs only on a row that read.
TEST(CommunityRecords, QuestionRowsReadByTheirKeys) {
    struct Case {
        const char* name;
        QByteArray extra;    // appended keys
        QByteArray without;  // a key taken out
        bool reads;
        std::function<void(const CommunityQuestion&)> check;
    };
    const std::vector<Case> cases = {
        {"answered_at null reads as absent", R"(,"answered_at":null)", "", true,
         [](const CommunityQuestion& q) { EXPECT_FALSE(q.answeredAt); }},
        {"no answered_at reads as absent", "", "", true, [](const CommunityQuestion& q) {
             // With neither key present, both optional fields read as absent, and the required
             // count comes through as 2.
             EXPECT_FALSE(q.answeredAt);
             EXPECT_FALSE(q.author);
             EXPECT_EQ(q.answersCount, 2);
             // The time point counts microseconds: .250 s is 250000 µs past the whole second. In
             // milliseconds the remainder would be 250, and in nanoseconds it would be 0.
             EXPECT_EQ(q.createdAt.time_since_epoch().count() % 1000000, 250000);
         }},
        {"answered_at without fractional seconds", R"(,"answered_at":"2026-03-01T13:00:00+01:00")", "", true,
         [](const CommunityQuestion& q) { EXPECT_EQ(dateText(*q.answeredAt), "2026-03-01T12:00:00.000000Z"); }},
        {"author null reads as absent", R"(,"author":null)", "", true, [](const CommunityQuestion& q) { EXPECT_FALSE(q.author); }},
        {"nested author", QByteArray(",\"author\":") + recordsAuthor, "", true,
         [](const CommunityQuestion& q) { EXPECT_EQ(q.author->handle, "ann"); }},
        {"keys the record does not name are ignored", R"(,"mood":"sunny","answers":[1,2])", "", true, nullptr},
        {"under_review", R"(,"moderation_state":"under_review")", "", true,
         [](const CommunityQuestion& q) { EXPECT_EQ(q.moderationState, ModerationState::underReview); }},
        {"lower-case uuid", R"(,"id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69")", "", true,
         [](const CommunityQuestion& q) { EXPECT_EQ(uuidText(q.id), "0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69"); }},
        {"no answers_count", "", "answers_count", false, nullptr},
        {"answers_count null", R"(,"answers_count":null)", "", false, nullptr},
        {"answers_count as text", R"(,"answers_count":"2")", "", false, nullptr},
        {"answers_count not whole", R"(,"answers_count":2.5)", "", false, nullptr},
        {"author without is_developer", R"(,"author":{"id":"5b2f7e1c-0a7d-4c55-9f1e-2d3c4b5a6978","handle":"ann"})", "", false, nullptr},
        {"state in capitals", R"(,"moderation_state":"UNDER_REVIEW")", "", false, nullptr},
        {"state with a space", R"(,"moderation_state":"under review")", "", false, nullptr},
        {"state not in the table", R"(,"moderation_state":"deleted")", "", false, nullptr},
        {"uuid in braces", R"(,"id":"{0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69}")", "", false, nullptr},
        {"uuid with a bad digit", R"(,"id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a6g")", "", false, nullptr},
        {"date without a zone", R"(,"created_at":"2026-03-01T12:00:00")", "", false, nullptr},
        {"date only", R"(,"created_at":"2026-03-01")", "", false, nullptr},
        {"date of February 30th", R"(,"created_at":"2026-02-30T12:00:00Z")", "", false, nullptr},
        {"date with an empty fraction", R"(,"created_at":"2026-03-01T12:00:00.Z")", "", false, nullptr},
        {"title as a number", R"(,"title":7)", "", false, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QJsonObject row = recordsQuestionObject(test.extra);
        // An overlay fragment that fails to parse adds nothing, but an empty row would mean the
        // base itself failed to parse, and then every case would be meaningless.
        ASSERT_FALSE(row.isEmpty());
        // Removal runs after the overlay, so a case can take out a key the base row has, as
        // `answers_count` is taken out.
        if (!test.without.isEmpty()) row.remove(QString::fromLatin1(test.without));
        QString problem;
        // On failure the reader fills `problem` with its reason, and the expectation below prints
        // that reason when the outcome is not the one expected.
        const std::optional<CommunityQuestion> question = readCommunityQuestion(row, &problem);
        EXPECT_EQ(question.has_value(), test.reads) << problem.toStdString();
        if (question && test.check) test.check(*question);
    }
}

// For each kind of row, the whole row must read, and each listed key, whether taken out or set to
// null, must make it fail. Keys left off a list, such as the message's `author` or the banned
// account's `handle`, may therefore be null.
TEST(CommunityRecords, EveryKindOfRowNeedsItsRequiredKeys) {
    const char* const answer = R"({"id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","body":"b","question_id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","author_id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","moderation_state":"hidden","created_at":"2026-03-01T12:00:00Z"})";
    const char* const message = R"({"id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","body":"hi","author_id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","moderation_state":"visible","created_at":"2026-03-01T12:00:00.123456789Z","author":null})";
    // The banned row has a null handle and an empty reason, so it shows that an optional key may
    // be null and a required text may be empty.
    const char* const banned = R"({"handle":null,"reason":"","user_id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","created_at":"2026-03-01T12:00:00Z"})";
    const char* const profile = R"({"id":"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","handle":"ann","is_developer":true,"rules_version":1})";
    struct Case {
        const char* name;
        const char* row;
        std::function<bool(const QJsonObject&)> reads;
        std::vector<const char*> required;
    };
    const std::vector<Case> cases = {
        {"author", recordsAuthor, [](const QJsonObject& o) { return readCommunityAuthor(o).has_value(); }, {"id", "handle", "is_developer"}},
        {"profile", profile, [](const QJsonObject& o) { return readCommunityProfile(o).has_value(); },
         {"id", "handle", "is_developer", "rules_version"}},
        {"answer", answer, [](const QJsonObject& o) { return readCommunityAnswer(o).has_value(); },
         {"id", "body", "question_id", "author_id", "moderation_state", "created_at"}},
        {"message", message, [](const QJsonObject& o) { return readChatMessage(o).has_value(); },
         {"id", "body", "author_id", "moderation_state", "created_at"}},
        {"banned account", banned, [](const QJsonObject& o) { return readBannedAccount(o).has_value(); },
         {"reason", "user_id", "created_at"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QJsonObject whole = recordsTestObject(test.row);
        EXPECT_TRUE(test.reads(whole));
        for (const char* key : test.required) {
            SCOPED_TRACE(key);
            // Fresh copies for each key, so only one key is missing or null at a time and any
            // failure points at that key.
            QJsonObject missing = whole;
            missing.remove(QLatin1String(key));
            EXPECT_FALSE(test.reads(missing));
            QJsonObject null = whole;
            null.insert(QLatin1String(key), QJsonValue::Null);
            EXPECT_FALSE(test.reads(null));
        }
    }
    // A null handle reads as absent, while the empty reason is kept as an empty text and does not
    // count as missing.
    const std::optional<BannedAccount> account = readBannedAccount(recordsTestObject(banned));
    EXPECT_FALSE(account->handle);
    EXPECT_EQ(account->reason, "");
    // Nanoseconds past the microsecond drop off; the microseconds stay.
    EXPECT_EQ(readChatMessage(recordsTestObject(message))->createdAt.time_since_epoch().count() % 1000000, 123456);
}

// A single row that fails makes the whole list fail. The problem names the row by its zero-based
// index: the bad row is the second, so it is "row 1". A state in the wrong case, `Visible`, is
// enough to fail.
TEST(CommunityRecords, OneBadRowFailsTheWholeList) {
    const QByteArray good = recordsQuestionRow("");
    const QByteArray bad = recordsQuestionRow(R"(,"moderation_state":"Visible")");
    QString problem;
    EXPECT_EQ(readCommunityQuestions("[" + good + "," + good + "]")->size(), 2u);
    EXPECT_FALSE(readCommunityQuestions("[" + good + "," + bad + "," + good + "]", &problem));
    EXPECT_EQ(problem, "row 1: moderation_state: is not a moderation state");
    // A list element that is not an object also fails the list.
    EXPECT_FALSE(readCommunityQuestions("[" + good + ",7]"));
    // A lone object is not a list of rows. An empty list, by contrast, reads as zero records, not
    // as a failure.
    EXPECT_FALSE(readCommunityQuestions("{}"));
    EXPECT_EQ(readCommunityQuestions("[]")->size(), 0u);
}

// The list readers read the answer's bytes without building a JSON tree; whatever the text, they must
// come to what reading the tree row by row gives: the same records, or a failure. Where Qt's parser is
// lenient (a raw control character in a text, an unknown escape, a number ending in a point) the
// list readers hold to JSON's grammar and refuse.
TEST(CommunityRecords, ListsReadAsTheirRowsReadFromATree) {
    // Each compact row ends in its closing brace; `chopped(1)` removes it so that more keys can be
    // added before the row is closed again.
    const QByteArray good = recordsQuestionRow("");
    // The fragment ends with a brace, so appending it to a chopped row closes that row again.
    const QByteArray author = QByteArray(",\"author\":") + recordsAuthor + "}";
    const QByteArray withAuthor = good.chopped(1) + author;
    struct Case {
        const char* name;
        QByteArray json;
        // Set where Qt's parser accepts text that the list reader refuses. For those cases the
        // expected result is failure even though the tree parses.
        bool refusedOnlyHere = false;
    };
    const std::vector<Case> cases = {
        {"two rows with spaces and line breaks", " [\n\t" + good + " ,\r\n " + withAuthor + " ] "},
        {"escapes in a text", "[" + good.chopped(1) + R"(,"title":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83c\udfb9\u0000z"})" + "]"},
        {"UTF-8 in a text", "[" + good.chopped(1) + ",\"body\":\"h\xc3\xa9 \xf0\x9f\x8e\xb9\"}]"},
        {"an escaped key", "[" + good.chopped(1) + R"(,"ti\u0074le":"by an escaped key"})" + "]"},
        {"an unpaired surrogate in a text", "[" + good.chopped(1) + R"(,"title":"a\ud83cb"})" + "]"},
        {"keys apart only in an unpaired surrogate", "[" + good.chopped(1) + R"(,"x\ud83cy":"one","x\ud82cy":"two"})" + "]", true},
        {"a repeated key", "[" + good.chopped(1) + R"(,"title":"first","title":"second"})" + "]"},
        {"an escaped UUID, date and state",
         "[" + good.chopped(1) +
             R"(,"id":"\u0030e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69","created_at":"2026-03-01T12:00:00\u002e5Z","moderation_state":"hidd\u0065n"})" +
             "]"},
        {"an escaped author handle", "[" + good.chopped(1) + R"(,"author":{"id":"5b2f7e1c-0a7d-4c55-9f1e-2d3c4b5a6978","handle":"\u0061nn","is_developer":true}})" + "]"},
        {"numbers written otherwise", "[" + good.chopped(1) + R"(,"answers_count":2e0,"mood":-0.5E+3,"n":[0,-0,1e-2]})" + "]"},
        {"a count too large", "[" + good.chopped(1) + R"(,"answers_count":1e400})" + "]"},
        {"nesting in a key nobody reads", "[" + good.chopped(1) + R"(,"deep":[[[{"a":[{}]}]],{"b":{"c":null}}],"t":true,"f":false})" + "]"},
        {"an empty list", " [ ] "},
        {"not a list", good},
        {"a row that is not an object", "[" + good + ",\"row\"]"},
        {"a bad row after a good one", "[" + good + "," + recordsQuestionRow(R"(,"answers_count":"2")") + "]"},
        {"a trailing comma", "[" + good + ",]"},
        {"a missing comma", "[" + good + " " + good + "]"},
        {"garbage after the list", "[" + good + "] x"},
        {"two lists", "[][]"},
        {"unterminated", "[" + good},
        {"an unterminated string", "[" + good.chopped(1) + R"(,"mood":"sun)"},
        {"a raw line break in a text", "[" + good.chopped(1) + ",\"mood\":\"a\nb\"}]", true},
        {"a bad escape", "[" + good.chopped(1) + R"(,"mood":"\x41"})" + "]", true},
        {"a short unicode escape", "[" + good.chopped(1) + R"(,"mood":"\u00e"})" + "]"},
        {"bad UTF-8 in a key nobody reads", "[" + good.chopped(1) + ",\"mood\":\"\xff\"}]"},
        {"an overlong UTF-8 form", "[" + good.chopped(1) + ",\"mood\":\"\xc0\xaf\"}]"},
        {"a number with a leading zero", "[" + good.chopped(1) + R"(,"n":01})" + "]"},
        {"a number with a bare point", "[" + good.chopped(1) + R"(,"n":1.})" + "]", true},
        {"a number with a plus", "[" + good.chopped(1) + R"(,"n":+1})" + "]"},
        {"a misspelt literal", "[" + good.chopped(1) + R"(,"n":nul})" + "]"},
        {"a key without quotes", "[" + good.chopped(1) + R"(,n:1})" + "]"},
        {"a missing colon", "[" + good.chopped(1) + R"(,"n" 1})" + "]"},
        {"nothing at all", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // What the tree gives.
        QJsonParseError error;
        const QJsonDocument tree = QJsonDocument::fromJson(test.json, &error);
        std::optional<std::vector<CommunityQuestion>> expected;
        // The tree stands as the reference only when Qt parses the text cleanly, the top is an
        // array, and the case is not one the list reader alone refuses; in every other case the
        // expectation is failure.
        if (error.error == QJsonParseError::NoError && tree.isArray() && !test.refusedOnlyHere) {
            expected.emplace();
            for (const QJsonValue& row : tree.array()) {
                // An element that is not an object counts as a failed row, just as it does in the
                // list reader.
                const std::optional<CommunityQuestion> question = row.isObject() ? readCommunityQuestion(row.toObject()) : std::nullopt;
                if (!question) {
                    // As in the list reader, one failed row discards the rows read so far and
                    // makes the whole expectation a failure.
                    expected.reset();
                    break;
                }
                expected->push_back(*question);
            }
        }
        QString problem;
        const std::optional<std::vector<CommunityQuestion>> read = readCommunityQuestions(test.json, &problem);
        // Comparing the optionals checks both outcomes at once: the same records in the same
        // order, or failure on both sides.
        EXPECT_EQ(read, expected) << problem.toStdString();
        if (!read) {
            // Every refusal must come with a reason, however the text failed.
            EXPECT_FALSE(problem.isEmpty());
        }
    }
    // The escapes resolve as JSON says.
    const auto escaped = readCommunityQuestions("[" + good.chopped(1) + R"(,"title":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83c\udfb9"})" + "]");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->front().title, QStringLiteral("a\"b\\c/d\b\f\n\r\té🎹"));
    QString problem;
    EXPECT_FALSE(readCommunityQuestions("[" + good + "] x", &problem));
    // Text after the closing bracket is reported by its own problem, checked here only by its
    // start.
    EXPECT_TRUE(problem.startsWith("garbage at the end")) << problem.toStdString();
    EXPECT_FALSE(readCommunityQuestions("{}", &problem));
    EXPECT_EQ(problem, "not a list of rows");
}

// Rows are written as exact byte strings, so the expectations fix key order, upper-case ids, six
// fractional digits in dates, and keys left out when their value is absent.
TEST(CommunityRecords, RowsAreWrittenWithTheirKeysInOrderAndAbsentValuesLeftOut) {
    // The id is given in lower case; every written form below comes out upper case.
    const QUuid id = *uuidFromText(u"0e0b1d6a-3c5f-4b8e-9a2d-1f0e3c4b5a69");
    const CommunityDate at = *dateFromText(u"2026-03-01T12:00:00.5Z");
    const CommunityAuthor author{id, QStringLiteral("a\"n\n"), true};
    // A message with no author has no `author` key at all rather than a null one, and the .5 s
    // time is written as .500000.
    EXPECT_EQ(communityRowJson(ChatMessage{id, id, QStringLiteral("hé 🎹"), ModerationState::underReview, at, std::nullopt}),
              "{\"id\":\"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69\",\"body\":\"hé 🎹\","
              "\"author_id\":\"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69\",\"moderation_state\":\"under_review\","
              "\"created_at\":\"2026-03-01T12:00:00.500000Z\"}");
    // The question has no `answered_at` and does have an author; the nested author is written
    // between `body` and `author_id`, and the quote and line break in its handle are escaped.
    const CommunityQuestion question{id, id, QStringLiteral("t"), QString(), std::nullopt, 3, ModerationState::visible, at, author};
    const QByteArray written = communityRowJson(question);
    EXPECT_EQ(written,
              "{\"id\":\"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69\",\"title\":\"t\",\"body\":\"\","
              "\"author\":{\"id\":\"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69\",\"handle\":\"a\\\"n\\n\",\"is_developer\":true},"
              "\"author_id\":\"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69\",\"answers_count\":3,"
              "\"moderation_state\":\"visible\",\"created_at\":\"2026-03-01T12:00:00.500000Z\"}");
    // What is written reads back as the same record.
    EXPECT_EQ(readCommunityQuestion(QJsonDocument::fromJson(written).object()), question);
    const CommunityAnswer answer{id, id, id, QStringLiteral("b"), ModerationState::hidden, at, author};
    // Answers and profiles are checked by round trip through their writers, not by exact text.
    EXPECT_EQ(readCommunityAnswer(writeCommunityAnswer(answer)), answer);
    const CommunityProfile profile{id, QStringLiteral("ann"), false, 1};
    EXPECT_EQ(readCommunityProfile(writeCommunityProfile(profile)), profile);
}

// Each enumeration reads only its exact text: a different case, camel case, or a leading space
// fails.
TEST(CommunityRecords, EnumerationsMatchOnlyTheirExactTexts) {
    EXPECT_EQ(reportReasonFromText(QStringLiteral("self_harm")), ReportReason::selfHarm);
    EXPECT_EQ(reportReasonText(ReportReason::selfHarm), "self_harm");
    EXPECT_FALSE(reportReasonFromText(QStringLiteral("selfHarm")));
    EXPECT_EQ(webSignInProviderFromText(QStringLiteral("apple")), WebSignInProvider::apple);
    EXPECT_FALSE(webSignInProviderFromText(QStringLiteral("Apple")));
    EXPECT_FALSE(moderationStateFromText(QStringLiteral(" hidden")));
    QStringList reasons;
    for (ReportReason reason : allReportReasons()) reasons << reportReasonText(reason);
    // `allReportReasons` gives the reasons in a fixed order, and each writes as its snake-case
    // text.
    EXPECT_EQ(reasons.join(QLatin1Char(' ')), "spam harassment hate sexual violence self_harm illegal copyright other");
}

TEST(CommunityRecords, IdentityAndEquality) {
    const QUuid id = QUuid::createUuid();
    // A reference carries its kind as well as its id, so a question and an answer with the same id
    // differ.
    EXPECT_NE(PostRef::question(id), PostRef::answer(id));
    EXPECT_EQ(PostRef::message(id), PostRef::message(id));
    const CommunityAccount account{id, QStringLiteral("a@b.c"), false, std::nullopt, QStringLiteral("Ann")};
    CommunityAccount renamed = account;
    renamed.name = QStringLiteral("Anne");
    // Account equality compares the name as well as the id, so a renamed copy is unequal.
    EXPECT_NE(account, renamed);
    EXPECT_EQ(CommunityError{QStringLiteral("m")}, CommunityError{QStringLiteral("m")});
    EXPECT_TRUE(CommunityError::notAllowed().message.startsWith("You can't do that right now. Are you signed in"));
    EXPECT_TRUE(CommunityError::notAllowed().message.endsWith(QLatin1String(communitySupportAddress) + QLatin1Char('.')));
    EXPECT_EQ(communityUnreachableMessage().size(), 66);
    // Chat order: ids compare as their upper-case texts, whatever QUuid's own order says.
    const QUuid low = *uuidFromText(u"9FFFFFFF-0000-4000-8000-000000000000");
    const QUuid high = *uuidFromText(u"A0000000-0000-4000-c000-000000000000");
    // Compared as text, '9' sorts before 'A', so `low` comes first whatever the ids' bytes give.
    EXPECT_TRUE(uuidTextLess(low, high));
    EXPECT_FALSE(uuidTextLess(high, low));
}

// `trimCommunityText` trims whitespace of any kind, including no-break space, em space, paragraph
// separator and next line. `trimSpaceSeparatorsAndTabs` trims only space separators and tabs, so
// it stops at line breaks and leaves U+2029 and U+0085 in place.
TEST(CommunityText, TrimmingSetsAndScalarCounts) {
    struct Case {
        QString text;
        QString trimmed;
        QString blanksTrimmed;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("  \n word words \t\n"), QStringLiteral("word words"), QStringLiteral("\n word words \t\n")},
        {QStringLiteral("\u00A0\u2003x\u2029\u0085"), QStringLiteral("x"), QStringLiteral("x\u2029\u0085")},
        {QStringLiteral("\u200Bx"), QStringLiteral("\u200Bx"), QStringLiteral("\u200Bx")}, // a zero-width space is no separator
        {QStringLiteral(" \t "), QString(), QString()},
    };
    // A text made only of blanks trims to an empty text under both functions.
    for (const Case& test : cases) {
        EXPECT_EQ(trimCommunityText(test.text), test.trimmed);
        EXPECT_EQ(trimSpaceSeparatorsAndTabs(test.text), test.blanksTrimmed);
    }
    // Each emoji takes two UTF-16 code units but counts as one scalar.
    EXPECT_EQ(unicodeScalarCount(QStringLiteral("🎹🎹")), 2);
    // A combining accent counts as a scalar of its own, so "é" written as e plus an accent gives
    // 2; the count is not of visible characters.
    EXPECT_EQ(unicodeScalarCount(QStringLiteral("e\u0301")), 2);
}

} // namespace
} // namespace vl
