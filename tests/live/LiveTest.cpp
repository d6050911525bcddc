// Vorbel in a running scsynth on JACK's dummy backend.
#include "LevelSynthDefs.h"
#include "LiveServer.h"
#include "LiveTexts.h"
#include "Storm.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace vorbel::live;
using vorbel::scclient::OscMessage;

namespace {
LiveServer::Options normalBuild()
{
    LiveServer::Options options;
    options.plugin = VORBEL_PLUGIN_PATH;
    return options;
}

} // namespace

TEST(Live, StormOfTextsFreesAndNewUnits)
{
    LiveServer server(normalBuild());
    runStorm(server);
}

// The compiles run in the order the texts came, so a slow first text
// finishes last and a fast one first; either way the last text sent wins.
TEST(Live, LastOfTwoTextsSentBackToBackPlays)
{
    constexpr int kSlow = 800; // lines: about 20 KB, well inside one datagram
    struct Case {
        const char* name;
        int firstPadding, secondPadding;
        bool oneBundle;
    };
    const Case cases[] = {
        {"slow then fast, two messages", kSlow, 0, false},
        {"fast then slow, two messages", 0, kSlow, false},
        {"slow then fast, one bundle", kSlow, 0, true},
        {"fast then slow, one bundle", 0, kSlow, true},
    };
    LiveServer server(normalBuild());
    server.prepareLevelSynths();
    int node = 3000, bus = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++node, ++bus;
        server.osc().send(newLevelSynth(kLevelDef, node, bus));
        const float first = 0.25f, second = 0.75f;
        std::vector<OscMessage> texts;
        texts.push_back(newir(node, constantText(first, c.firstPadding)));
        texts.push_back(newir(node, constantText(second, c.secondPadding)));
        if (c.oneBundle) {
            server.osc().sendBundle(std::move(texts));
        } else {
            for (auto& m : texts) server.osc().send(std::move(m));
        }
        EXPECT_EQ(server.waitForBus(bus, second, 10s), second);
        ASSERT_TRUE(server.sync());
        // Every compile is done: nothing may replace the last text now.
        for (int look = 0; look < 10; ++look) {
            EXPECT_EQ(server.controlBus(bus), second) << "a text sent earlier played after the last one";
            std::this_thread::sleep_for(10ms);
        }
        server.osc().send(freeNode(node));
    }
    EXPECT_EQ(server.countLines("failure in llvm, dsp offline!!!!!!"), 0u);
}

TEST(Live, TextInTheBundleOfItsSynthPlays)
{
    LiveServer server(normalBuild());
    server.prepareLevelSynths();
    std::vector<OscMessage> bundle;
    bundle.push_back(newLevelSynth(kLevelDef, 4000, 3));
    bundle.push_back(newir(4000, constantText(0.5f)));
    server.osc().sendBundle(std::move(bundle));
    EXPECT_EQ(server.waitForBus(3, 0.5f, 10s), 0.5f);
}

// Freed in the text's own bundle: the unit is gone before its stage 3, so
// no offline line and no crash. For a running synth the compile still runs
// (a broken text prints its report); a synth made in the same bundle has
// not run yet, and the server drops the command with it.
TEST(Live, TextToASynthFreedInTheSameBundleIsDropped)
{
    struct Case {
        const char* name;
        bool synthInTheBundle, broken;
    };
    const Case cases[] = {
        {"running synth, broken text", false, true},
        {"running synth, text that compiles", false, false},
        {"synth made in the same bundle, broken text", true, true},
        {"synth made in the same bundle, text that compiles", true, false},
    };
    LiveServer server(normalBuild());
    server.prepareLevelSynths();
    int node = 5000;
    size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++node;
        std::vector<OscMessage> bundle;
        if (c.synthInTheBundle) {
            bundle.push_back(newLevelSynth(kLevelDef, node, 7));
        } else {
            server.osc().send(newLevelSynth(kLevelDef, node, 7));
            ASSERT_EQ(server.waitForBus(7, 0.0f, 5s), 0.0f);
        }
        bundle.push_back(newir(node, c.broken ? brokenText(node) : constantText(0.5f)));
        bundle.push_back(freeNode(node));
        server.osc().sendBundle(std::move(bundle));
        failures += c.broken && !c.synthInTheBundle;
        ASSERT_TRUE(server.sync());
        EXPECT_TRUE(server.waitForLines("failure in llvm", failures, 5s));
        ASSERT_TRUE(server.status().has_value()) << server.scsynth().transcript();
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.countLines("failure in llvm"), failures);
    EXPECT_EQ(server.countLines("failure in llvm, dsp offline!!!!!!"), 0u)
        << server.scsynth().transcript();
    const auto status = server.status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->synths, 0);
    EXPECT_TRUE(server.quit());
}
