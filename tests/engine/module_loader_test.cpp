#include "engine/module_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string Output(const char* program) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(program, "r"), pclose);
    if (!pipe) return {};
    std::array<char, 256> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// The engine's libraries look their symbols up among their own dependencies first only in a
// program that holds no copies of library variables: one that does (environ here) would have
// them read the originals, which the library no longer updates.
TEST(ModuleLoaderTest, TellsWhetherTheExecutableHoldsCopiesOfLibraryVariables) {
    EXPECT_EQ(Output(TESSVARN_COPY_PROBE), "copies 1\n");
    // This test is built as the project's programs are.
    EXPECT_FALSE(engine::ExecutableCopiesVariables());
}

}  // namespace
