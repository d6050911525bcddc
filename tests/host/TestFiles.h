// A scratch directory per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterized tests contain slashes, which would otherwise make nested
        // directories.
        for (char& c : name)
            if (c == '/') c = '_';
        dir = std::filesystem::temp_directory_path() / ("vorbel-host-test-" + name);
        // Clears what a run that ended before TearDown left behind.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& contents) const {
        // The temporary stream is closed at the end of this statement, so the contents are on file
        // before the path is returned.
        std::ofstream(path(name), std::ios::binary) << contents;
        return path(name);
    }

    std::filesystem::path dir;
};
