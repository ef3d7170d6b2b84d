// The GLSL texts a scene is compiled with: the interface before it (the Uniforms struct, the constants
// and the helper library), the wrapper after it (the fragment entry point), and the vertex stage that
// draws one full-screen triangle. Any thread.
//
// The three parts carry `#line` marks, so that the compiler numbers the scene's lines as the scene
// itself does; the interface and the wrapper are numbered from far-apart bases, so that a diagnostic's
// line alone tells its part (Mesa reports many expression errors under source string 0, whatever the
// mark says).
#pragma once

#include <string>
#include <string_view>

namespace vl {

enum class ShaderPart { interface, scene, wrapper };

class ShaderSource {
public:
    ShaderSource() = delete;

    // The line the compiler gives the first line of each part.
    static constexpr int sceneFirstLine = 1;
    static constexpr int interfaceFirstLine = 100001;
    static constexpr int wrapperFirstLine = 200001;

    // The complete fragment text: interface, a newline, the scene mark, a newline, the scene unchanged,
    // a newline, the wrapper mark, a newline, the wrapper. The ray-marching helpers (which call the
    // scene's `float map(vec3 p)`) are part of the interface only when the scene defines such a map.
    static std::string wrap(std::string_view scene);
    // The interface text, with or without the ray-marching helpers.
    static std::string interfaceText(bool withRayMarching);
    static std::string_view wrapperText();
    static std::string_view vertexText();

    // Whether the scene defines `float map(` (as tokens, so spacing and comments do not matter).
    static bool definesMap(std::string_view scene);

    // The part and the part's own line number of a line of the wrapped text as the compiler numbers it.
    struct Place {
        ShaderPart part = ShaderPart::scene;
        int line = 0;
    };
    static Place place(int compilerLine);
};

} // namespace vl
