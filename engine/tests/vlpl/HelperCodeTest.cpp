// The module's two helper functions, run in Node.js inside a module of the test's own that exports
// them: readDelay against the interpreter's readDelayLine, and sineHalf bit for bit against fdlibm's
// sin (carried here as the reference), with the lanes it leaves to the imported sin.
#include "vlpl/compiler/HelperCode.h"

#include "CompilerHarness.h"
#include "WasmTools.h"
#include "vlpl/DelayLine.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vlpl_test;
using namespace se::dsp_level::wasm;
using se::dsp_level::Bytes;

// A module with the helpers: imports the memory and "math" "sin" (function 0); defines readDelay (1),
// sineHalf (2) and sine0, sine1 (f64, f64) -> f64, lane 0 and lane 1 of sineHalf of the pair (3, 4).
Hex helperModule() {
    Bytes module;
    module.append(Hex{0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00});
    Bytes types;
    types.u32(4);
    types.functionType({f64}, {f64});
    types.functionType({i32, i32, i32, f64, f64, i32}, {f32});
    types.functionType({v128}, {v128});
    types.functionType({f64, f64}, {f64});
    module.section(typeSection, types);
    Bytes imports;
    imports.u32(2);
    imports.name("env");
    imports.name("memory");
    imports.byte(memoryKind);
    imports.byte(0);
    imports.u32(1);
    imports.name("math");
    imports.name("sin");
    imports.byte(functionKind);
    imports.u32(0);
    module.section(importSection, imports);
    Bytes functions;
    functions.u32(4);
    for (uint32_t type : {1, 2, 3, 3}) functions.u32(type);
    module.section(functionSection, functions);
    Bytes exports;
    exports.u32(3);
    const std::pair<const char*, uint32_t> exported[] = {{"readDelay", 1}, {"sine0", 3}, {"sine1", 4}};
    for (const auto& [name, index] : exported) {
        exports.name(name);
        exports.byte(functionKind);
        exports.u32(index);
    }
    module.section(exportSection, exports);

    std::vector<Bytes> bodies(4);
    se::dsp_level::readDelayBody(bodies[0]);
    se::dsp_level::sineHalfBody(bodies[1], 0);
    for (uint8_t lane = 0; lane < 2; ++lane) {
        Bytes& body = bodies[2 + lane];
        body.u32(0);
        body.localGet(0);
        body.simd(f64x2Splat);
        body.localGet(1);
        body.simdLane(f64x2ReplaceLane, 1);
        body.call(2);
        body.simdLane(f64x2ExtractLane, lane);
        body.op(end);
    }
    Bytes code;
    code.u32(4);
    for (const Bytes& body : bodies) {
        code.u32(uint32_t(body.size()));
        code.append(body);
    }
    module.section(codeSection, code);
    return module.data;
}

bool sameFloat(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(HelperCode, ReadDelayReadsAsTheInterpreter) {
    // A line of 16 samples for 8 lanes at address 1024, its write position 37 (so the newest sample is
    // at 36 & 15): sample p of lane l holds a value of its own, a few of them -0, an infinity or NaN.
    constexpr uint32_t size = 16, position = 37, longest = size - 7;
    std::vector<std::vector<float>> rings(8, std::vector<float>(size));
    std::string script = "memory 8192\n";
    for (uint32_t p = 0; p < size; ++p) {
        script += "write f32 " + std::to_string(1024 + 32 * p);
        for (uint32_t l = 0; l < 8; ++l) {
            float value = float(std::sin(double(p * 8 + l) * 0.7) * (1 + l));
            if (l == 3 && p == 4) value = -0.0f;
            if (l == 4 && p == 3) value = std::numeric_limits<float>::infinity();
            if (l == 5 && p == 1) value = std::numeric_limits<float>::quiet_NaN();
            rings[l][p] = value;
            script += " " + jsNumber(value);
        }
        script += "\n";
    }
    const double delays[] = {0.5,
                             1,
                             1.5,
                             2,
                             2.5,
                             3.25,
                             7.75,
                             8.5,
                             9,
                             9.5,
                             100,
                             1e300,
                             -3,
                             0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    std::vector<std::pair<double, uint32_t>> calls;
    for (double delay : delays)
        for (uint32_t lane = 0; lane < 8; ++lane) {
            script += "call readDelay 1024 " + std::to_string(position) + " " + std::to_string(size - 1) +
                      " " + jsNumber(delay) + " " + std::to_string(longest) + " " + std::to_string(lane) +
                      "\n";
            calls.push_back({delay, lane});
        }
    WasmTools tools;
    const Hex module = helperModule();
    ASSERT_EQ(tools.validate(module), "");
    const std::vector<std::string> out = tools.host(module, script);
    ASSERT_EQ(out.size(), calls.size());
    for (size_t k = 0; k < calls.size(); ++k) {
        const auto [delay, lane] = calls[k];
        const float expected =
            se::dsp_level::readDelayLine(rings[lane].data(), size, position, delay, longest);
        EXPECT_TRUE(sameFloat(numbersOf(out[k]).at(0), expected))
            << "delay " << delay << ", lane " << lane << ": " << out[k] << ", not " << expected;
    }
}

// fdlibm's sin (FreeBSD msun), for |x| up to 9pi/4: the reference of sineHalf. None where fdlibm
// reduces the argument with its medium case (near pi/2, pi, 3pi/2, 2pi) or further, or x is not finite.
double kernelSin(double x, double y, int iy) {
    const double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x, w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    if (iy == 0) return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernelCos(double x, double y) {
    const double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    double w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

std::optional<double> fdlibmSin(double x) {
    const double pio2_1 = 1.57079632673412561417e+00, pio2_1t = 6.07710050650619224932e-11;
    const auto hx = int32_t(std::bit_cast<uint64_t>(x) >> 32);
    const int32_t ix = hx & 0x7fffffff;
    if (ix <= 0x3fe921fb) {
        if (ix < 0x3e500000) return x;
        return kernelSin(x, 0, 0);
    }
    int n = 0;
    if (ix <= 0x400f6a7a) {
        if ((ix & 0xfffff) == 0x921fb) return std::nullopt;
        n = ix <= 0x4002d97c ? 1 : 2;
    } else if (ix <= 0x401c463b) {
        if (ix <= 0x4015fdbc) {
            if (ix == 0x4012d97c) return std::nullopt;
            n = 3;
        } else {
            if (ix == 0x401921fb) return std::nullopt;
            n = 4;
        }
    } else {
        return std::nullopt;
    }
    double y0 = 0, y1 = 0;
    if (hx > 0) {
        const double z = x - n * pio2_1;
        y0 = z - n * pio2_1t;
        y1 = (z - y0) - n * pio2_1t;
    } else {
        const double z = x + n * pio2_1;
        y0 = z + n * pio2_1t;
        y1 = (z - y0) + n * pio2_1t;
        n = -n;
    }
    switch (n & 3) {
    case 0:
        return kernelSin(y0, y1, 1);
    case 1:
        return kernelCos(y0, y1);
    case 2:
        return -kernelSin(y0, y1, 1);
    default:
        return -kernelCos(y0, y1);
    }
}

double withHighWord(uint32_t high, uint32_t low, bool negative) {
    const double x = std::bit_cast<double>((uint64_t(high) << 32) | low);
    return negative ? -x : x;
}

TEST(HelperCode, SineHalfIsFdlibmsSinBitForBit) {
    // Around every threshold of the high word of |x|, both signs, a few low words.
    const uint32_t thresholds[] = {0x3e500000, 0x3fe921fb, 0x4002d97c, 0x400f6a7a, 0x4015fdbc, 0x401c463b,
                                   0x4012d97c, 0x401921fb, 0x3ff921fb, 0x400921fb, 0x3ff00000, 0x40100000};
    std::vector<double> xs = {0.0,
                              -0.0,
                              1e-9,
                              -1e-9,
                              1e6,
                              -1e6,
                              0.5,
                              1,
                              2,
                              3,
                              4,
                              5,
                              6,
                              7,
                              7.5,
                              -7.5,
                              100,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::denorm_min()};
    for (uint32_t t : thresholds)
        for (uint32_t high : {t - 1, t, t + 1})
            for (uint32_t low : {0u, 1u, 0x54442d18u, 0xffffffffu})
                for (bool negative : {false, true}) xs.push_back(withHighWord(high, low, negative));

    // Each x on lane 0 beside a partner on lane 1, and on lane 1 beside it: the partners take turns
    // being an x the import computes and one sineHalf computes itself.
    std::string script;
    size_t importCalls = 0;
    const auto fallback = [](double x) { return !fdlibmSin(x).has_value(); };
    for (size_t k = 0; k < xs.size(); ++k) {
        const double partner = k % 2 == 0 ? 1e6 : 0.75;
        script += "call sine0 " + jsNumber(xs[k]) + " " + jsNumber(partner) + "\n";
        script += "call sine1 " + jsNumber(partner) + " " + jsNumber(xs[k]) + "\n";
        script += "math sin " + jsNumber(xs[k]) + "\n";
        importCalls += 2 * (size_t(fallback(xs[k])) + size_t(fallback(partner)));
    }
    script += "calls math.sin\n";
    WasmTools tools;
    const std::vector<std::string> out = tools.host(helperModule(), script);
    ASSERT_EQ(out.size(), 3 * xs.size() + 1);
    for (size_t k = 0; k < xs.size(); ++k) {
        const double lane0 = numbersOf(out[3 * k]).at(0), lane1 = numbersOf(out[3 * k + 1]).at(0);
        const double imported = numbersOf(out[3 * k + 2]).at(0);
        const std::optional<double> reference = fdlibmSin(xs[k]);
        const double expected = reference.value_or(imported);
        EXPECT_TRUE(sameFloat(lane0, expected))
            << jsNumber(xs[k]) << " on lane 0: " << jsNumber(lane0) << ", not " << jsNumber(expected);
        EXPECT_TRUE(sameFloat(lane1, expected))
            << jsNumber(xs[k]) << " on lane 1: " << jsNumber(lane1) << ", not " << jsNumber(expected);
    }
    // The import is called for those lanes only.
    EXPECT_EQ(out.back(), std::to_string(importCalls));
    // sin(1e-9) is 1e-9; sin(1e6) is the import's.
    EXPECT_EQ(numbersOf(out[6]).at(0), 1e-9);
    EXPECT_FALSE(fdlibmSin(1e6).has_value());
}

} // namespace
