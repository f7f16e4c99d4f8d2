/*
 * Checks the engine that passes a block of bytes through a chain of stages, each taking the output
 * of the one before. Most tests replace the stage table with fakes that log each call in a global
 * list and fail on demand, so the exact order of init, do, reset and terminate can be compared.
 * The rest use the built-in table or call the buffer helper directly. Chains live in inner scopes
 * where the terminate calls of the destructor belong to the expected list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stages/CImageProcess.h"

namespace {

// Test stages: each records what the engine calls, by its tag.
struct FakeParameter {
    // A nonzero value makes the matching call of this stage fail with that error; 0 lets it
    // succeed.
    int32_t initError;
    int32_t doError;
    int32_t resetError;
    char tag;
};

// Global because the table holds plain function pointers, which cannot carry a test's own log. A
// test that compares it clears it first.
std::vector<std::string> g_events;

const FakeParameter& Param(CImageProcess_StageInformation* s) {
    return *static_cast<FakeParameter*>(s->pParameter);
}

void FakeInit(CImageProcess_StageInformation* s) {
    g_events.push_back(std::string("init ") + Param(s).tag);
    // Returns early on failure so that the line below does not overwrite the allocation's error
    // with initError.
    if (!CImageProcess::AllocateStagePrivate(s, 64)) return;
    s->lError = Param(s).initError;
}
void FakeReset(CImageProcess_StageInformation* s) {
    g_events.push_back(std::string("reset ") + Param(s).tag);
    s->lError = Param(s).resetError;
}
void FakeTerminate(CImageProcess_StageInformation* s) {
    g_events.push_back(std::string("terminate ") + Param(s).tag);
}
// Appends its tag to every byte's copy and writes the whole slack past its length.
void FakeDo(CImageProcess_StageInformation* s) {
    // Logged before the error check, so a failing stage still appears in the expected list.
    g_events.push_back(std::string("do ") + Param(s).tag);
    if (Param(s).doError != 0) {
        s->lError = Param(s).doError;
        return;
    }
    const uint32_t n = s->dwInputSize + 1;
    if (!CImageProcess::ResizeStageBuffer(s, n)) return;
    memmove(s->pOutput, s->pInput, s->dwInputSize);
    s->pOutput[n - 1] = static_cast<uint8_t>(Param(s).tag);
    // Uses the promised slack to its end, so a buffer allocated without it would be overrun in
    // each test that runs this stage.
    memset(s->pOutput + n, 0xEE, CImageProcess::kOutputSlack);
    s->dwOutputSize = n;
}

const CImageProcess_FunctionTable kFakeTable[] = {
    {100, sizeof(FakeParameter), FakeInit, FakeReset, FakeDo, FakeTerminate},
    {101, sizeof(FakeParameter), FakeInit, FakeReset, FakeDo, nullptr},
    {kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr},
};

// The stages point into blocks, which is filled before the addresses are taken. It must not grow
// or shrink afterwards, or the pointers would dangle.
struct Chain {
    std::vector<FakeParameter> blocks;
    std::vector<CImageProcess_InitializeParameter> stages;
    explicit Chain(std::initializer_list<FakeParameter> list) : blocks(list) {
        for (FakeParameter& b : blocks) stages.push_back({100, &b});
    }
};

TEST(ImageProcess, EmptyChainPassesTheInputThrough) {
    CImageProcess chain;
    ASSERT_TRUE(chain.Initialize(0, nullptr));
    unsigned char input[3] = {1, 2, 3};
    unsigned char* out = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(chain.Process(input, 3, &out, &size));
    EXPECT_EQ(out, input);
    EXPECT_EQ(size, 3u);
}

// None of these ids can run with the built-in table, and the error is the same for each. Id 7 does
// have a name, so a name does not mean that a stage can be run.
TEST(ImageProcess, StageIdWithoutARowFails) {
    for (uint32_t id : {7u, 1u, 27u, 0xFFFFu}) {
        CImageProcess chain;
        CImageProcess_Parameter_Pixel pixel{8};
        CImageProcess_InitializeParameter stage{id, &pixel};
        EXPECT_FALSE(chain.Initialize(1, &stage)) << id;
        EXPECT_EQ(chain.lError, -2005) << id;
    }
    EXPECT_STREQ(CImageProcess_StageName(7), "Gray 16 to Color 48");
    EXPECT_EQ(CImageProcess_StageName(36), nullptr);
}

TEST(ImageProcess, BlocksRunThroughEveryStageInOrder) {
    g_events.clear();
    Chain c{{0, 0, 0, 'a'}, {0, 0, 0, 'b'}, {0, 0, 0, 'c'}};
    {
        CImageProcess chain(kFakeTable);
        ASSERT_TRUE(chain.Initialize(3, c.stages.data()));
        c.blocks[0].tag = 'x';  // the engine works on its own copy
        unsigned char input[2] = {'1', '2'};
        unsigned char* out = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(chain.Process(input, 2, &out, &size));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), "12abc");
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 16, 0u);
        unsigned char* stage1 = nullptr;
        ASSERT_TRUE(chain.GetStageResult(1, &size, &stage1));
        // Index 1 is the second stage, whose output stays readable after the whole chain has run.
        // With three stages, index 3 is out of range and clears both results.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(stage1), size), "12ab");
        EXPECT_FALSE(chain.GetStageResult(3, &size, &stage1));
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(stage1, nullptr);
        ASSERT_TRUE(chain.Reset());
    }
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"init a", "init b", "init c", "do a", "do b", "do c", "reset a",
                                        "reset b", "reset c", "terminate a", "terminate b", "terminate c"}));
}

// The second of three stages fails its Init: the third is never touched, the first two are released.
TEST(ImageProcess, FailingInitStopsTheChainAndDestructionSkipsTheRest) {
    g_events.clear();
    Chain c{{0, 0, 0, 'a'}, {-2006, 0, 0, 'b'}, {0, 0, 0, 'c'}};
    {
        CImageProcess chain(kFakeTable);
        EXPECT_FALSE(chain.Initialize(3, c.stages.data()));
        EXPECT_EQ(chain.lError, -2006);
        unsigned char input[1] = {0};
        // Set to a valid pointer first, so the check below shows that the failing call really
        // clears it.
        unsigned char* out = input;
        unsigned int size = 1;
        EXPECT_FALSE(chain.Process(input, 1, &out, &size));
        EXPECT_EQ(out, nullptr);
    }
    // Stage b is terminated although its init failed, because it had already allocated its private
    // memory by then.
    EXPECT_EQ(g_events, (std::vector<std::string>{"init a", "init b", "terminate a", "terminate b"}));
}

// An error in Do keeps stage c from running, but a later Reset still reaches all three stages. An
// error in Reset stops there, so c is not reset.
TEST(ImageProcess, StageErrorsStopProcessAndReset) {
    struct Case {
        const char* name;
        FakeParameter second;
        bool process, reset;
        std::vector<std::string> events;
    } cases[] = {
        {"do", {0, 123, 0, 'b'}, false, true, {"do a", "do b", "reset a", "reset b", "reset c"}},
        {"reset", {0, 0, -2005, 'b'}, true, false, {"do a", "do b", "do c", "reset a", "reset b"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c{{0, 0, 0, 'a'}, k.second, {0, 0, 0, 'c'}};
        CImageProcess chain(kFakeTable);
        ASSERT_TRUE(chain.Initialize(3, c.stages.data()));
        g_events.clear();
        unsigned char input[1] = {0};
        unsigned char* out = nullptr;
        unsigned int size = 0;
        EXPECT_EQ(chain.Process(input, 1, &out, &size), k.process);
        if (!k.process) {
            EXPECT_EQ(chain.lError, 123);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(size, 0u);
        }
        EXPECT_EQ(chain.Reset(), k.reset);
        if (!k.reset) {
            EXPECT_EQ(chain.lError, -2005);
        }
        EXPECT_EQ(g_events, k.events);
    }
}

TEST(ImageProcess, ResizeStageBufferKeepsAFittingBufferAndGuardsTheLength) {
    CImageProcess_StageInformation stage{};
    ASSERT_TRUE(CImageProcess::ResizeStageBuffer(&stage, 100));
    // The capacity is the requested length plus 32 bytes of slack: 100 gives 132 and 1000 gives
    // 1032. The request for 90 fits in 132, so the buffer and its contents stay.
    EXPECT_EQ(stage.dwOutputCapacity, 132u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stage.pOutput) % 16, 0u);
    memset(stage.pOutput, 0x5A, 132);  // the slack is usable after the alignment
    uint8_t* before = stage.pOutput;
    ASSERT_TRUE(CImageProcess::ResizeStageBuffer(&stage, 90));
    EXPECT_EQ(stage.pOutput, before);
    EXPECT_EQ(stage.pOutput[0], 0x5A);
    ASSERT_TRUE(CImageProcess::ResizeStageBuffer(&stage, 1000));
    EXPECT_EQ(stage.dwOutputCapacity, 1032u);
    // With 32 added, this length would wrap round to 21 in 32 bits, so it has to be refused before
    // any allocation.
    EXPECT_FALSE(CImageProcess::ResizeStageBuffer(&stage, UINT32_MAX - 10));
    EXPECT_EQ(stage.lError, -2006);
    EXPECT_EQ(stage.pOutput, nullptr);
    EXPECT_EQ(stage.dwOutputCapacity, 0u);
    // No engine owns this hand-made stage. The raw allocation is what gets deleted, since pOutput
    // is only an aligned address inside it.
    delete[] stage.pOutputAlloc;
}

TEST(ImageProcess, NoProcessingCopiesTheBlock) {
    CImageProcess chain;
    CImageProcess_Parameter_Pixel pixel{4};
    CImageProcess_InitializeParameter stage{kStageNoProcessing, &pixel};
    ASSERT_TRUE(chain.Initialize(1, &stage));
    unsigned char input[5] = {9, 8, 7, 6, 5};
    unsigned char* out = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(chain.Process(input, 5, &out, &size));
    // Unlike an empty chain, which hands back the input pointer, this stage returns a buffer of
    // its own.
    EXPECT_NE(out, input);
    EXPECT_EQ(std::vector<unsigned char>(out, out + size), std::vector<unsigned char>(input, input + 5));
}

}  // namespace
