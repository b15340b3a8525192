#include "engine/module_loader.h"

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

// The engine's libraries look their symbols up among their own dependencies first only in a
// program that holds no copies of library variables: one that does (environ here) would have
// them read the originals, which the library no longer updates.
TEST(ModuleLoaderTest, TellsWhetherTheExecutableHoldsCopiesOfLibraryVariables) {
    EXPECT_EQ(testing_support::RunTool(TESSVARN_COPY_PROBE, {}).out, "copies 1\n");
    // This test is built as the project's programs are.
    EXPECT_FALSE(engine::ExecutableCopiesVariables());
}

}  // namespace
