// Feeds arbitrary bodies to what the server makes of a JSON body: the rows of an insert (each an
// object, all with the same keys, every key a checked name) and a procedure's parameters (each a
// checked name, its value bound as text). A value bound as text reads back as the value: numbers as
// the same number, texts as the same text, lists and objects as the same JSON, truth values as
// PostgreSQL's words; null binds as SQL null. (A body that escapes half a surrogate pair is refused
// before it is read: such a text has no UTF-8 form.)
//
// The readers are file-local to the server's request handling, so that file is compiled in here.
#include "tools/community-server/CommunityServer.cpp"

#include "testsupport/FuzzTarget.h"

#include <cstdint>

namespace {

constexpr const char* fuzzTarget = "json_body_fuzz";

void checkValue(const QJsonValue& value) {
    const std::optional<QByteArray> text = community_server::parameterText(value);
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        if (text) vlfuzz::fail(fuzzTarget, "null bound as a value");
        return;
    case QJsonValue::Bool:
        if (!text || *text != (value.toBool() ? "true" : "false")) vlfuzz::fail(fuzzTarget, "a truth value bound wrongly");
        return;
    case QJsonValue::Double: {
        bool ok = false;
        const double number = text ? text->toDouble(&ok) : 0;
        if (!ok || number != value.toDouble())
            vlfuzz::fail(fuzzTarget, "a number bound as another", text.value_or("none").toStdString());
        return;
    }
    case QJsonValue::String:
        if (!text || QString::fromUtf8(*text) != value.toString()) vlfuzz::fail(fuzzTarget, "a text bound as another");
        return;
    case QJsonValue::Array:
        if (!text || QJsonDocument::fromJson(*text).array() != value.toArray()) vlfuzz::fail(fuzzTarget, "a list bound as another");
        return;
    case QJsonValue::Object:
        if (!text || QJsonDocument::fromJson(*text).object() != value.toObject()) vlfuzz::fail(fuzzTarget, "an object bound as another");
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace community_server;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    if (escapesLoneSurrogate(body)) return 0; // refused before it is read
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return 0;
    // A procedure's parameters.
    if (document.isObject()) {
        const QJsonObject parameters = document.object();
        for (auto parameter = parameters.begin(); parameter != parameters.end(); ++parameter) {
            if (isIdentifier(parameter.key()) && quoted(parameter.key()).count('"') != 2)
                vlfuzz::fail(fuzzTarget, "a checked name that breaks its quotes");
            checkValue(parameter.value());
        }
    }
    // An insert's rows: written back as one JSON list for PostgreSQL to read, the same rows.
    const QJsonArray rows = document.isObject() ? QJsonArray{document.object()} : document.array();
    const QByteArray written = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    if (QJsonDocument::fromJson(written).array() != rows) vlfuzz::fail(fuzzTarget, "the rows changed on their way to the database");
    return 0;
}
