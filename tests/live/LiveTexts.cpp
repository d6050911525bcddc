/*
 * Builds the LLVM IR texts and the OSC messages that carry them. One text builder gives IR that
 * compiles, the other IR that LLVM rejects, and newir wraps either as the last argument of a
 * /u_cmd. Nothing is sent here: the caller passes the messages to an OscClient, singly or in a
 * bundle.
 */
#include "LiveTexts.h"

#include "LevelSynthDefs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vorbel::live {

std::string constantText(float value, int padding)
{
    // LLVM spells a float constant as the hex bits of the same double.
    const double wide = value;
    // Widening float to double is exact, so 0.25f becomes 0x3FD0000000000000 and LLVM can narrow
    // it back without loss.
    uint64_t bits;
    std::memcpy(&bits, &wide, sizeof bits);
    char constant[32];
    std::snprintf(constant, sizeof constant, "0x%016" PRIX64, bits);

    std::string text = "define void @my_dsp(i32 %n, ptr %in, ptr %out) {\nentry:\n";
    text += "  %pad0 = add i32 %n, 0\n";
    // Each line uses the one before it and nothing reads the last: padding 2 adds %pad1 and %pad2
    // and leaves the output unchanged.
    for (int i = 1; i <= padding; ++i)
        text += "  %pad" + std::to_string(i) + " = mul i32 %pad" + std::to_string(i - 1) + ", 3\n";
    text += "  %any = icmp sgt i32 %n, 0\n"
            "  br i1 %any, label %loop, label %done\n"
            "loop:\n"
            "  %i = phi i32 [ 0, %entry ], [ %next, %loop ]\n"
            "  %slot = getelementptr float, ptr %out, i32 %i\n"
            "  store float " + std::string(constant) + ", ptr %slot\n"
            "  %next = add i32 %i, 1\n"
            "  %more = icmp slt i32 %next, %n\n"
            "  br i1 %more, label %loop, label %done\n"
            "done:\n"
            "  ret void\n"
            "}\n";
    return text;
}

std::string brokenText(int serial)
{
    // The error is an i32 returned from a void function; the serial makes texts with different
    // numbers distinct.
    return "define void @my_dsp(i32 %n) {\n  ret i32 " + std::to_string(serial) + "\n}\n";
}

scclient::OscMessage newir(int node, const std::string& text)
{
    scclient::OscMessage m("/u_cmd");
    m.add(node).add(kVorbelUnitIndex).add("newir").add(text);
    return m;
}

scclient::OscMessage newLevelSynth(const std::string& def, int node, int bus)
{
    scclient::OscMessage m("/s_new");
    m.add(def).add(node).add(0).add(0).add("bus").add(bus); // head of the root group
    return m;
}

scclient::OscMessage freeNode(int node)
{
    scclient::OscMessage m("/n_free");
    m.add(node);
    return m;
}

} // namespace vorbel::live
