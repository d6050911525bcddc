/*
 * Turns the program's arguments into Options, or into an error text for the user. parseCommandLine
 * walks the arguments once and checks values as it meets them, but leaves the checks that involve
 * several options to the end, because options may come in any order. lengthWithin turns seconds or
 * blocks into a length, and both the final check and renderLength use it, so the two cannot
 * disagree.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorbel::render {

const char* const kUsage =
    "usage: vorbel-render [--plugin FILE] [--rate HZ] [--block N] [--seconds S | --blocks N] "
    "[--input FILE] [--output FILE] [--at BLOCK:FILE]... [FILE]";

namespace {

// strtod also reads "inf" and "nan", which isfinite refuses, and "1e3", which passes. The test on
// *end refuses trailing text such as "5s".
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

// strtoull would take "-1" and wrap it to a huge number, so anything but digits is refused first.
// A value past 64 bits sets errno and fails.
bool parseCount(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// The frames the options ask for, or nothing when the server cannot write
// them (its file has one block more).
std::optional<RenderLength> lengthWithin(const Options& o) {
    const auto block = static_cast<uint64_t>(o.block);
    // With the default block of 64 this is 1073725440 / 64 - 1 = 16776959. Even at kMaxBlock the
    // quotient is 1023, so the subtraction cannot wrap.
    const uint64_t maxBlocks = kMaxServerFrames / block - 1;
    if (o.blocks) {
        if (*o.blocks > maxBlocks) return std::nullopt;
        return RenderLength{*o.blocks, *o.blocks * block};
    }
    const double frames = std::ceil(o.seconds.value_or(2.0) * o.rate);
    // Compared as a double, because converting one too large for uint64_t is undefined.
    if (frames > static_cast<double>(maxBlocks * block)) return std::nullopt;
    const auto whole = static_cast<uint64_t>(frames);
    // Blocks round up while frames stay exact: 0.01 s at 48000 Hz is 480 frames, run as (480 + 63)
    // / 64 = 8 blocks.
    return RenderLength{(whole + block - 1) / block, whole};
}

} // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The next argument is taken as it stands, even with a leading dash, and advancing i
            // keeps the loop from reading it again.
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--plugin") {
            if (!value(v)) return std::nullopt;
            o.plugin = v;
        } else if (arg == "--rate") {
            if (!value(v)) return std::nullopt;
            double rate;
            if (!parseDouble(v, rate) || rate < 1 || rate > kMaxRate || rate != std::floor(rate)) {
                error = "--rate wants a whole number of hertz from 1 to " +
                        std::to_string(kMaxRate) + ", not '" + v + "'";
                return std::nullopt;
            }
            o.rate = static_cast<int32_t>(rate);
        } else if (arg == "--block") {
            if (!value(v)) return std::nullopt;
            uint64_t n;
            // The server rounds other sizes up to a power of two.
            if (!parseCount(v, n) || n < 1 || n > kMaxBlock || (n & (n - 1)) != 0) {
                error = "--block wants a power of two from 1 to " + std::to_string(kMaxBlock) +
                        ", not '" + v + "'";
                return std::nullopt;
            }
            o.block = static_cast<int32_t>(n);
        } else if (arg == "--seconds") {
            if (!value(v)) return std::nullopt;
            double s;
            if (!parseDouble(v, s) || s < 0) {
                error = "--seconds wants a number of 0 or more, not '" + v + "'";
                return std::nullopt;
            }
            o.seconds = s;
        } else if (arg == "--blocks") {
            if (!value(v)) return std::nullopt;
            uint64_t n;
            if (!parseCount(v, n)) {
                error = "--blocks wants a whole number, not '" + v + "'";
                return std::nullopt;
            }
            o.blocks = n;
        } else if (arg == "--input") {
            if (!value(v)) return std::nullopt;
            o.input = v;
        } else if (arg == "--output") {
            if (!value(v)) return std::nullopt;
            o.output = v;
        } else if (arg == "--at") {
            if (!value(v)) return std::nullopt;
            // Split at the first colon, so "12:a:b" means block 12 and file "a:b".
            size_t colon = v.find(':');
            uint64_t block;
            if (colon == std::string::npos || colon + 1 == v.size() ||
                !parseCount(v.substr(0, colon), block)) {
                error = "--at wants BLOCK:FILE, not '" + v + "'";
                return std::nullopt;
            }
            o.texts.push_back({block, v.substr(colon + 1)});
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            // A lone "-" also lands here, as a file name.
            if (o.file) {
                error = "only one FILE may be given";
                return std::nullopt;
            }
            o.file = arg;
        }
    }
    if (o.seconds && o.blocks) {
        error = "--seconds and --blocks exclude each other";
        return std::nullopt;
    }
    if (!lengthWithin(o)) {
        error = "the render is too long: the server writes at most " +
                std::to_string(kMaxServerFrames) + " frames, one block of them before the render";
        return std::nullopt;
    }
    return o;
}

RenderLength renderLength(const Options& o) {
    // The options must have passed parseCommandLine, which refuses those for which the optional is
    // empty.
    return *lengthWithin(o);
}

} // namespace vorbel::render
