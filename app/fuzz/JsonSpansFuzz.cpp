// Feeds arbitrary server answers to the community client's reader of row lists. A text it takes is a
// JSON array to Qt's own reader too, with as many elements, and every value it hands out reads as
// Qt reads it: the same kinds, texts with their escapes resolved alike, the same numbers, and an
// object's members found by their keys (the last of a repeated key). Numbers past a double's range
// are the one difference: taken here (their value none), refused by Qt.
#include "app/community/JsonSpans.h"

#include "testsupport/FuzzTarget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>

namespace {

constexpr const char* target = "json_spans_fuzz";

void compare(const vl::JsonSpanDocument& document, const vl::JsonSpan& span, const QJsonValue& value, int depth) {
    using Type = vl::JsonSpan::Type;
    switch (value.type()) {
    case QJsonValue::Null:
        if (span.type != Type::null) vlfuzz::fail(target, "null read as another kind");
        return;
    case QJsonValue::Bool:
        if (span.type != Type::boolean || span.truth != value.toBool()) vlfuzz::fail(target, "a truth value read as another");
        return;
    case QJsonValue::Double: {
        if (span.type != Type::number) vlfuzz::fail(target, "a number read as another kind");
        const std::optional<double> number = vl::JsonSpanDocument::number(span);
        if (std::isfinite(value.toDouble()) && (!number || *number != value.toDouble()))
            vlfuzz::fail(target, "a number read as another", span.raw.toByteArray().toStdString());
        return;
    }
    case QJsonValue::String:
        if (span.type != Type::string || vl::JsonSpanDocument::text(span) != value.toString())
            vlfuzz::fail(target, "a text read as another", span.raw.toByteArray().toStdString());
        return;
    case QJsonValue::Array:
        if (span.type != Type::array) vlfuzz::fail(target, "a list read as another kind");
        return;
    case QJsonValue::Object: {
        if (span.type != Type::object) vlfuzz::fail(target, "an object read as another kind");
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            const QByteArray key = member.key().toUtf8();
            const vl::JsonSpan found = document.member(span, key);
            if (found.type == Type::missing) vlfuzz::fail(target, "a member was not found by its key", key.toStdString());
            if (depth < 64) compare(document, found, member.value(), depth + 1);
        }
        return;
    }
    case QJsonValue::Undefined: vlfuzz::fail(target, "Qt read an undefined value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    vl::JsonSpanDocument document;
    QString problem;
    QJsonArray elements;
    bool qtRead = false;
    qsizetype index = 0;
    const bool read = document.read(text, &problem, [&](const vl::JsonSpan& span) {
        if (!qtRead) {
            QJsonParseError error;
            const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
            if (error.error != QJsonParseError::NoError || !qt.isArray()) return; // judged once the whole text is read
            elements = qt.array();
            qtRead = true;
        }
        if (index >= elements.size()) vlfuzz::fail(target, "more elements than Qt reads");
        compare(document, span, elements.at(index), 0);
        ++index;
    });
    if (!read) {
        if (problem.isEmpty()) vlfuzz::fail(target, "a refusal without its problem");
        return 0;
    }
    QJsonParseError error;
    const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
    // Numbers are read only on request: one past a double's range is taken (its value is none),
    // where Qt refuses the whole text.
    if (error.error == QJsonParseError::IllegalNumber) return 0;
    if (error.error != QJsonParseError::NoError || !qt.isArray())
        vlfuzz::fail(target, "a text taken that Qt refuses", error.errorString().toStdString());
    if (index != qt.array().size()) vlfuzz::fail(target, "a different number of elements than Qt reads");
    return 0;
}
