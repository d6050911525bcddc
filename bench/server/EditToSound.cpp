// Edit to sound: from sending "newir" to the first /c_get reply that shows
// the new function's output on the unit's level bus (the server answers
// at the start of the block after the one that played it), against compute
// alone on the same text in this process.
#include "ServerBench.h"

#include "LLVMCompiler.h"
#include "LevelSynthDefs.h"
#include "LiveServer.h"
#include "LiveTexts.h"

#include <llvm/Support/TargetSelect.h>

#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

namespace vorbel::serverbench {

namespace {
using namespace std::chrono_literals;
using live::Clock;

constexpr int kEdits = 40;
// Nothing here frees kNode or clears kBus; both belong to the one server this function starts.
constexpr int kNode = 300, kBus = 20;

double millisecondsSince(Clock::time_point begin, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - begin).count();
}
} // namespace

void editToSound(const Setup& setup, std::vector<Row>& rows)
{
    std::fprintf(stderr, "timing %d edits to sound\n", kEdits);
    std::vector<std::string> texts;
    // Levels are multiples of 1/64, from 0.015625 to 0.625, so a float holds each exactly, none is
    // zero and no two are equal. That lets a reply be matched to its edit with ==.
    for (int i = 1; i <= kEdits; ++i) texts.push_back(live::constantText(float(i) / 64.0f));

    live::LiveServer::Options options;
    options.plugin = setup.plugin;
    live::LiveServer server(options);
    server.prepareLevelSynths();
    server.osc().send(live::newLevelSynth(live::kLevelDef, kNode, kBus));
    if (!server.sync()) throw std::runtime_error("the server did not make the synth");

    std::mt19937 random(9);
    std::uniform_int_distribution<int> pause(5, 15); // lands anywhere in a block
    std::vector<double> toSound;
    for (int i = 0; i < kEdits; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        // texts[0] was built from 1/64, hence i + 1 here.
        const float level = float(i + 1) / 64.0f;
        const auto sent = server.osc().send(live::newir(kNode, texts[i]));
        std::optional<Clock::time_point> heard;
        // Each turn asks once and waits up to 50 ms. A reply that still carries the previous level
        // fails the comparison and the loop asks again, so the figure is only as fine as one round
        // trip.
        while (!heard && Clock::now() - sent < 5s) {
            server.osc().send(std::move(scclient::OscMessage("/c_get").add(kBus)));
            const auto reply = server.osc().waitFor("/c_set", 50ms);
            if (reply && static_cast<float>(reply->number(1)) == level) heard = reply->arrived;
        }
        if (!heard) throw std::runtime_error("edit " + std::to_string(i) + " was never heard");
        toSound.push_back(millisecondsSince(sent, *heard));
    }

    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    llvm::InitializeNativeTargetAsmParser();
    LLVMCompiler compiler;
    std::vector<double> compute;
    // Copied because compute takes a writable pointer; the copy is made before the clock starts.
    for (std::string text : texts) {
        const auto begin = Clock::now();
        if (!compiler.compute(text.data())) throw std::runtime_error("compute failed");
        compute.push_back(millisecondsSince(begin, Clock::now()));
    }

    const double a = median(toSound), b = median(compute);
    char figure[160], measured[96], ratio[32];
    std::snprintf(figure, sizeof figure, "edit to sound: newir to the new output on the bus / compute (%d edits)", kEdits);
    std::snprintf(measured, sizeof measured, "%.2f ms / %.2f ms", a, b);
    std::snprintf(ratio, sizeof ratio, "%+.2f ms", a - b);
    // The verdict uses the unrounded difference: medians of 7.10 and 5.00 ms print "+2.10 ms" and
    // meet the target, while 3.004 prints "+3.00 ms" and misses it.
    rows.push_back({figure, measured, "<= compute + 3 ms", ratio, a - b <= 3.0});
}

} // namespace vorbel::serverbench
