// The README's fenced code blocks, for tests that run what it tells users.
#pragma once

#include <string>
#include <vector>

namespace vorbel::testsupport {

// The fenced blocks of `readme`'s section "## `heading`" whose info string
// is `language`, one string each.
std::vector<std::string> readmeBlocks(const std::string& readme, const std::string& heading,
                                      const std::string& language);

} // namespace vorbel::testsupport
