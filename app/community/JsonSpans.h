// A strict JSON reader for lists of rows that keeps every value as a view of the text it read: the
// whole text is checked (grammar, escapes, UTF-8, nesting) but nothing is copied or converted until a
// row reader asks for a value. Texts are turned into QString, numbers into double only on request.
// Used by the community's row lists, where building a JSON tree cost more than the rows themselves.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vl {

struct JsonSpan {
    enum class Type : unsigned char { missing, null, boolean, number, string, object, array };
    Type type = Type::missing;
    bool escaped = false;   // a string holding backslash escapes
    bool truth = false;     // a boolean's value
    QByteArrayView raw;     // a string's bytes between its quotes; a number's literal
    std::uint32_t first = 0; // an object's members: [first, first + count) of JsonSpanDocument::members
    std::uint32_t count = 0;
};

struct JsonSpanMember {
    QByteArrayView key; // unescaped
    JsonSpan value;
};

class JsonSpanDocument {
public:
    // Reads `text`, which must stay alive and unchanged meanwhile. The top level must be an array;
    // each of its elements is handed to `visit` as soon as it is read, and what it holds is valid only
    // during that call (the next element reuses the memory, so a list of any length needs the memory
    // of one row). The whole text is read even when `visit` has seen what it needs: false with the
    // problem in words when the text is not a JSON array.
    bool read(QByteArrayView text, QString* problem, const std::function<void(const JsonSpan&)>& visit);

    // The value of an object's member; the last one when a key repeats; `missing` when absent.
    JsonSpan member(const JsonSpan& object, QByteArrayView key) const;

    // A string's text with its escapes resolved.
    static QString text(const JsonSpan& string);
    // A number's value (none when it does not fit a double).
    static std::optional<double> number(const JsonSpan& number);

private:
    bool value(JsonSpan& out, int depth);
    bool string(QByteArrayView& raw, bool& escaped);
    bool literal(const char* word, qsizetype length);
    bool numberLiteral(QByteArrayView& raw);
    bool fail(const char* what);
    void skipSpace();

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    const char* begin_ = nullptr;
    QString problem_;
    const std::function<void(const JsonSpan&)>* visit_ = nullptr;
    std::vector<JsonSpanMember> members_;
    std::vector<std::vector<JsonSpanMember>> open_; // the members of the objects being read, by depth
    std::deque<QByteArray> keys_;                   // keys that held escapes, resolved
};

} // namespace vl
