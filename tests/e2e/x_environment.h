#pragma once
// The one private X server of a test program: started before its first test
// and stopped after its last, by
//   ::testing::AddGlobalTestEnvironment(new XEnvironment);
#include <gtest/gtest.h>

#include "x_session.h"

inline XServer* gX = nullptr;

class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gX = new XServer(); }
    void TearDown() override
    {
        delete gX;
        gX = nullptr;
    }
};
