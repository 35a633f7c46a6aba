#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "scripted_platform.h"

// The data folder the build assembles beside the game.
inline std::filesystem::path shippedData()
{
    return buildFolder() / "picture";
}

// Every full build makes the data folder. The sanitizer build makes only the
// test programs, so there the tests of the shipped data have nothing to look
// at and are skipped.
#if defined(__SANITIZE_ADDRESS__)
#define REQUIRE_SHIPPED_DATA()                                   \
    if (!std::filesystem::is_directory(shippedData()))           \
    GTEST_SKIP() << "this build makes no data folder"
#else
#define REQUIRE_SHIPPED_DATA() \
    ASSERT_TRUE(std::filesystem::is_directory(shippedData())) << "the build makes " << shippedData()
#endif
