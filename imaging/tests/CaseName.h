// Names parameterised cases after their `name` member.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& i) const {
        return i.param.name;
    }
};
