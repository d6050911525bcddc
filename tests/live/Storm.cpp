#include "Storm.h"

#include "LevelSynthDefs.h"
#include "LiveTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace vorbel::live {

namespace {
constexpr int kUnits = 8;
constexpr int kTexts = 200;
const char* const kFailure = "failure in llvm";
const char* const kOffline = "failure in llvm, dsp offline!!!!!!";
constexpr float kUnbuilt = -1.0f; // on a unit's bus until its synth first runs

struct Storm {
    LiveServer& server;
    std::array<int, kUnits> node{};
    std::array<float, kUnits> plays{}; // what each unit's last text makes it write
    int nextNode = 2000;
    int texts = 0;
    int broken = 0;

    // A text for the unit in `slot`: the value it writes, or broken.
    std::string text(int slot, bool isBroken)
    {
        ++texts;
        if (isBroken) {
            ++broken;
            plays[slot] = 0.0f;
            return brokenText(texts);
        }
        plays[slot] = static_cast<float>(texts) / 256.0f; // exact in float
        return constantText(plays[slot]);
    }

    // Replaces the unit in `slot` by a new one, after `before`, and waits
    // until the server has built it: a /u_cmd the server takes before that
    // waits for the build and is dropped if the synth goes first.
    void renew(int slot, std::vector<scclient::OscMessage> before = {})
    {
        node[slot] = nextNode++;
        before.push_back(std::move(scclient::OscMessage("/c_set").add(slot).add(kUnbuilt)));
        before.push_back(newLevelSynth(kLevelDef, node[slot], slot));
        server.osc().sendBundle(std::move(before));
        const auto end = Clock::now() + 5s;
        std::optional<float> level;
        do level = server.controlBus(slot);
        while ((!level || *level == kUnbuilt) && Clock::now() < end);
        EXPECT_NE(level.value_or(kUnbuilt), kUnbuilt) << "node " << node[slot] << " was not built";
    }

    void statusAnswered()
    {
        EXPECT_TRUE(server.status(2s).has_value()) << "no /status reply mid-storm";
    }
};
} // namespace

void runStorm(LiveServer& server)
{
    server.prepareLevelSynths();
    Storm storm{server};
    for (int slot = 0; slot < kUnits; ++slot) storm.renew(slot);

    // Every case leaves the number of offline lines fixed: a broken text is
    // followed by another text in its own bundle (a later "newir" decides),
    // is freed with its unit in its bundle, or is a unit's last text.
    for (int round = 0; storm.texts < kTexts - kUnits; ++round) {
        const int slot = round % kUnits;
        int& node = storm.node[slot];
        std::vector<scclient::OscMessage> bundle;
        switch (round % 6) {
        case 0:
        case 3:
            bundle.push_back(newir(node, storm.text(slot, false)));
            break;
        case 1: // broken, then decided by the next
            bundle.push_back(newir(node, storm.text(slot, true)));
            bundle.push_back(newir(node, storm.text(slot, false)));
            break;
        case 2: // freed with its compile in flight, in the same bundle
            bundle.push_back(newir(node, storm.text(slot, round % 12 == 2)));
            bundle.push_back(freeNode(node));
            storm.renew(slot, std::move(bundle));
            bundle.clear();
            bundle.push_back(newir(node, storm.text(slot, false)));
            break;
        case 4: // freed on its own while its compiles queue up
            server.osc().send(newir(node, storm.text(slot, false)));
            server.osc().send(freeNode(node));
            storm.renew(slot);
            break;
        case 5: // two texts in flight; the second plays
            bundle.push_back(newir(node, storm.text(slot, false)));
            server.osc().sendBundle(std::move(bundle));
            bundle.clear();
            bundle.push_back(newir(node, storm.text(slot, false)));
            break;
        }
        if (!bundle.empty()) server.osc().sendBundle(std::move(bundle));
        if (round % 10 == 9) storm.statusAnswered();
    }
    // The last text of each unit: broken for the last three.
    int offline = 0;
    for (int slot = 0; slot < kUnits; ++slot) {
        const bool isBroken = slot >= kUnits - 3;
        offline += isBroken;
        server.osc().send(newir(storm.node[slot], storm.text(slot, isBroken)));
    }
    storm.statusAnswered();
    ASSERT_EQ(storm.texts, kTexts);

    for (int slot = 0; slot < kUnits; ++slot)
        EXPECT_EQ(server.waitForBus(slot, storm.plays[slot], 20s), storm.plays[slot])
            << "unit " << slot << " (node " << storm.node[slot] << ")";
    EXPECT_TRUE(server.sync(20s));
    const size_t broken = static_cast<size_t>(storm.broken);
    server.waitForLines(kFailure, broken, 20s);
    server.waitForLines(kOffline, static_cast<size_t>(offline), 20s);
    std::this_thread::sleep_for(200ms); // room for a line too many
    const auto status = server.status(2s);
    ASSERT_TRUE(status.has_value()) << "the server stopped answering";
    EXPECT_EQ(status->synths, kUnits);
    EXPECT_EQ(server.countLines(kFailure), broken) << server.scsynth().transcript();
    EXPECT_EQ(server.countLines(kOffline), static_cast<size_t>(offline)) << server.scsynth().transcript();
    for (const std::string& line : server.scsynth().lines()) {
        EXPECT_EQ(line.rfind("Vorbel:", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("FAILURE IN SERVER", 0), std::string::npos) << line;
    }
    EXPECT_TRUE(server.quit()) << "scsynth was gone before the end";
}

} // namespace vorbel::live
