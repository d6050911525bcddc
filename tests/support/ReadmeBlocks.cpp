/*
 * Collects the fenced blocks of one README section in a single pass, with flags for being in the
 * section, in a block and in a wanted block.
 */
#include "ReadmeBlocks.h"

#include <fstream>

namespace vorbel::testsupport {

std::vector<std::string> readmeBlocks(const std::string& readme, const std::string& heading,
                                      const std::string& language)
{
    std::ifstream file(readme);
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false, wanted = false;
    for (std::string line; std::getline(file, line);) {
        // Inside a block such a line is content, so it does not end the section.
        if (!inBlock && line.rfind("## ", 0) == 0) inSection = line == "## " + heading;
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            wanted = inBlock && line == "```" + language;
            if (wanted) blocks.emplace_back();
        } else if (inBlock && wanted) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

} // namespace vorbel::testsupport
