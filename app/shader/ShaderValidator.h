// The shader validator: reads a scene source as tokens and refuses what a visual may not do before the
// source reaches the GLSL compiler. Sources that are too long, preprocessor directives, attributes,
// words of the language a scene must not use (other loops, jumps, storage and layout qualifiers, entry
// points, textures, samplers, images, atomics and barriers), loops that are not simple counted loops
// with literal bounds, loops of more than 128 steps, nested loops of more than 4096 steps a pixel, and
// a source without the scene function. It does not parse GLSL; each finding carries the line of the
// token it concerns, or none for the whole source. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

class ShaderValidator {
public:
    ShaderValidator() = delete;

    static constexpr std::size_t maxBytes = 12288;       // UTF-8 bytes of a source
    static constexpr std::int64_t maxLoopSteps = 128;    // runs of one loop
    static constexpr std::int64_t maxNestedSteps = 4096; // runs of a loop with the loops around it

    // One finding, with a message written so that its author (a language model) can fix the source.
    struct Finding {
        std::optional<int> line; // from 1; none for the size and the missing scene function
        std::string message;
        bool operator==(const Finding&) const = default;
        // "line 3: message", or the message alone.
        std::string text() const;
    };

    struct Token {
        enum class Kind { word, number, symbol };
        Kind kind = Kind::symbol;
        std::string_view text; // as written: a view into the source, which must outlive the token
        int line = 1;          // where it starts, from 1
        bool operator==(const Token&) const = default;
    };

    // A well-formed counted loop.
    struct Loop {
        std::size_t start = 0; // index of its `for` token
        int line = 1;          // that token's line
        std::int64_t iterations = 0;
        std::size_t bodyBegin = 0, bodyEnd = 0; // tokens between its braces, [begin, end)
    };

    // Every finding in source order: the size alone; else directives, attributes, words and loops as
    // met, then nested loops, then the missing scene function. Empty when the source may be compiled.
    static std::vector<Finding> validate(std::string_view source);

    // The building blocks, for their tests. The tokens view the source.
    static std::vector<Token> tokens(std::string_view source);
    static std::variant<Loop, Finding> loop(std::size_t forIndex, const std::vector<Token>& tokens);
    static std::vector<Finding> nestedLoopFindings(const std::vector<Token>& tokens);
    static bool hasScene(const std::vector<Token>& tokens);
    // A number token's value: hexadecimal after "0x", else decimal with its suffixes (f, u, l, h)
    // dropped; none for other tokens or a text that does not read wholly.
    static std::optional<double> number(const Token& token);
    // The message for a word a scene may not use, or none.
    static std::optional<std::string_view> forbiddenWordMessage(std::string_view word);

private:
    static void appendTokens(std::string_view source, std::vector<Token>& out);
};

} // namespace vl
