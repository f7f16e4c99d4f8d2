// The classic stage chain over the shared engine, and the contact-image-sensor rule: the caller's
// request, the inquiry and the non-volatile block to the device's parameter, the sensor members and the
// two chains.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ClassicFixtures.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"

namespace {

TEST(ClassicChain, TableAndStatusWords) {
    // Every shared stage but the width stage is a row of the classic table.
    const CImageProcess_FunctionTable* table = classic::ClassicStageTable();
    for (const CImageProcess_FunctionTable* row = CImageProcess::FunctionTable;
         row->dwStageId != kStageTableEnd; ++row) {
        bool found = false;
        for (const CImageProcess_FunctionTable* c = table; c->dwStageId != kStageTableEnd; ++c)
            found = found || c->dwStageId == row->dwStageId;
        EXPECT_EQ(found, row->dwStageId != kStageModifyWidth) << row->dwStageId;
    }
    // Count 0 hands the block back as it came.
    classic::ImageProcess empty;
    ASSERT_TRUE(empty.Initialize(0, nullptr));
    uint8_t block[12] = {1, 2, 3};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(empty.Process(block, sizeof block, &out, &size));
    EXPECT_EQ(out, block);
    EXPECT_EQ(size, sizeof block);
    // The width stage and an unknown stage are refused with the classic words.
    CImageProcess_Parameter_ModifyWidth width{4, 8, 0};
    CImageProcess_Parameter_Pixel pixel{4};
    for (CImageProcess_InitializeParameter entry :
         {CImageProcess_InitializeParameter{kStageModifyWidth, &width},
          CImageProcess_InitializeParameter{99, &pixel}}) {
        classic::ImageProcess chain;
        EXPECT_FALSE(chain.Initialize(1, &entry));
        EXPECT_EQ(chain.dwStatus, uint32_t{classic::HV_PARAMETER_CHECK_ERROR}) << entry.dwStageId;
        EXPECT_EQ(chain.dwStatusLong, uint32_t{ZEPH_PARAMETER_CHECK_ERROR}) << entry.dwStageId;
    }
    // A failing stage's status reaches the chain: a cut wider than the line.
    CImageProcess_Parameter_CutImage cut{0, 0, 4, 2, 2, 0};
    CImageProcess_InitializeParameter entry{kStageCutImage, &cut};
    classic::ImageProcess chain;
    EXPECT_FALSE(chain.Initialize(1, &entry));
    EXPECT_NE(chain.dwStatusLong, 0u);
    EXPECT_NE(chain.dwStatus, 0u);
}

// A colour request of the feeder's front at 300 dpi: 2 inches across, 1 inch down.
SCANPARAMETER SensorRequest() {
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    p.Width = 600;
    p.Length = 300;
    p.PixelNum = 600;
    p.LineNum = 300;
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    p.ScanMethod = 1;
    p.XRes = p.YRes = 300;
    return p;
}

struct SensorRow {
    const char* name;
    const char* model;
    std::function<void(SCANPARAMETER&, InquiryBlock&, NVMDATA&)> change;
    std::function<void(const SCANPARAMETER&, classic::CModel&)> check;
};

TEST(ContactSensorRule, DeviceParametersAndChains) {
    using classic::CModel;
    const SensorRow rows[] = {
        {"300 dpi colour is the whole 4096-pixel line", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA&) {},
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 4096);
             EXPECT_EQ(n.Width, 4096);
             EXPECT_EQ(n.Left, 0);
             EXPECT_FALSE(m.blSoftwareScale);
             EXPECT_EQ(ChainStageIds(m, 0), std::vector<uint32_t>{kStageModelCIRgbCisPack});
             const auto& r = m.Records.sensor[0];
             EXPECT_EQ(r.dwPixelsPerSection, 1024u);
             EXPECT_EQ(r.dwBytesPerPixel, 3u);
             EXPECT_EQ(r.dwPixels, 600u);
             EXPECT_EQ(r.blReverse, 0);  // upward path
             const uint8_t order[4] = {3, 0, 1, 2};
             EXPECT_EQ(memcmp(r.bSectionOrder, order, 4), 0);
             EXPECT_EQ(r.bCutSection2Right, 42);
         }},
        {"600 dpi colour asks 8064 pixels and a width of 4032", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             p.XRes = p.YRes = 600;
             p.PixelNum = 1200;
             p.LineNum = 600;
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 8064);
             EXPECT_EQ(n.Width, 4032);
             EXPECT_EQ(m.Records.sensor[0].bCutSection2Right, 84);
             EXPECT_EQ(m.Records.sensor[0].dwPixels, 1200u);
         }},
        {"inquiry sensor sizes", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock& q, NVMDATA&) { q.Word(98, 2048).Word(100, 4000); },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 2048);
             EXPECT_EQ(m.Records.sensor[0].dwPixelsPerSection, 512u);
         }},
        {"byte 102 = 0x85: re-order off, cut and flatbed mirror on", "CModelBH",
         [](SCANPARAMETER&, InquiryBlock& q, NVMDATA&) {
             q.Set(102, {0x85, 0x1B, 1, 2, 3, 4, 5, 6, 7, 8});
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_TRUE(m.blReverseFlatbed);
             EXPECT_FALSE(m.blReorderSection);
             EXPECT_TRUE(m.blCutSection);
             EXPECT_FALSE(m.blReverseUpward);
             EXPECT_FALSE(m.blReverseDownward);
             const auto& r = m.Records.sensor[0];
             EXPECT_EQ(r.blNotReorderSection, 1);
             EXPECT_EQ(r.blNotCutUnUsedPixels, 0);
             const uint8_t order[4] = {0, 1, 2, 3};
             EXPECT_EQ(memcmp(r.bSectionOrder, order, 4), 0);
             EXPECT_EQ(r.bCutSection0Left, 1);
             EXPECT_EQ(r.bCutSection3Right, 8);
         }},
        {"200 dpi line art scans 300 dpi gray, packed, scaled, thresholded", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             p.ScanMode = 0;
             p.BitsPerPixel = 1;
             p.XRes = p.YRes = 200;
             p.PixelNum = 400;
             p.LineNum = 200;
         },
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.XRes, 300);
             EXPECT_EQ(n.ScanMode, 2);
             EXPECT_EQ(n.BitsPerPixel, 8);
             EXPECT_EQ(n.PixelNum, 4096);
             EXPECT_TRUE(m.blSoftwareScale);
             EXPECT_EQ(n.LineNum, 300);
             // Quality mode on, gray device data: bilinear.
             EXPECT_EQ(ChainStageIds(m, 0), (std::vector<uint32_t>{kStageModelCIRgbCisPack,
                                                                   kStageBiLinearScale, kStageG8ToLineart}));
             EXPECT_EQ(m.Records.scale.dwSrcWidth, 600u);
             EXPECT_EQ(m.Records.scale.dwDestWidth, 400u);
             EXPECT_EQ(m.Records.scale.dwSrcLength, 300u);
             EXPECT_EQ(m.Records.scale.dwDestLength, 200u);
         }},
        {"quality mode off: nearest", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA&) {
             p.XRes = p.YRes = 150;
             p.PixelNum = 300;
             p.LineNum = 150;
         },
         [](const SCANPARAMETER&, CModel& m) {
             m.SetQualityMode(false);
             m.InitializeImageVariables();
             EXPECT_EQ(ChainStageIds(m, 0),
                       (std::vector<uint32_t>{kStageModelCIRgbCisPack, kStageNearestScale}));
         }},
        {"flatbed side edge 60 at 600 dpi: offset 60", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA& v) {
             p.ScanMethod = 0;
             p.XRes = p.YRes = 600;
             p.PixelNum = 1200;
             p.Left = 30;
             v.SideEdgeFletbed = 60;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lFrontSensorOffset, 60);
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 60u + 60u);
             EXPECT_EQ(m.Records.sensor[0].blReverse, 1);  // flatbed mirror by default
         }},
        {"negative offsets stop at the line's start", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA& v) {
             v.SideEdgeADFFrontPage = static_cast<uint16_t>(-100);
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lFrontSensorOffset, -50);
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 0u);
         }},
        {"leading edge 2000: every offset 0", "CModelBI",
         [](SCANPARAMETER&, InquiryBlock&, NVMDATA& v) {
             v.LeadingEdgeADFFrontPage = 2000;
             v.SideEdgeADFFrontPage = 100;
             v.SideEdgeADFRearPage = 200;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lFrontSensorOffset, 0);
             EXPECT_EQ(m.lRearSensorOffset, 0);
             EXPECT_EQ(m.NvmData.SideEdgeADFRearPage, 0);
         }},
        {"duplex: the rear chain has its own offset and the downward mirror", "CModelBI",
         [](SCANPARAMETER& p, InquiryBlock& q, NVMDATA& v) {
             p.ScanMethod = 4;
             q.Set(102, {0x96, 0x93});
             v.SideEdgeADFFrontPage = 20;
             v.SideEdgeADFRearPage = 40;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(ChainStageIds(m, 1), ChainStageIds(m, 0));
             uint32_t count = 0;
             CImageProcess_InitializeParameter* rear = nullptr;
             m.GetImageProcessVariable(1, &count, &rear);
             ASSERT_EQ(count, 1u);
             EXPECT_EQ(rear[0].pParameter, &m.Records.sensor[1]);
             EXPECT_EQ(m.Records.sensor[0].dwLeft, 10u);
             EXPECT_EQ(m.Records.sensor[1].dwLeft, 20u);
             EXPECT_EQ(m.Records.sensor[0].blReverse, 0);
             EXPECT_EQ(m.Records.sensor[1].blReverse, 1);
         }},
        {"CModelCI keeps one chain and no rear offset", "CModelCI",
         [](SCANPARAMETER& p, InquiryBlock&, NVMDATA& v) {
             p.ScanMethod = 4;
             v.SideEdgeADFRearPage = 40;
         },
         [](const SCANPARAMETER&, CModel& m) {
             EXPECT_EQ(m.lRearSensorOffset, 0);
             uint32_t front = 0, rear = 0;
             CImageProcess_InitializeParameter *a = nullptr, *b = nullptr;
             m.GetImageProcessVariable(0, &front, &a);
             m.GetImageProcessVariable(1, &rear, &b);
             EXPECT_EQ(a, b);
             EXPECT_EQ(front, rear);
         }},
        {"CModelAE keeps the base rule", "CModelAE", [](SCANPARAMETER&, InquiryBlock&, NVMDATA&) {},
         [](const SCANPARAMETER& n, CModel& m) {
             EXPECT_EQ(n.PixelNum, 600);
             EXPECT_TRUE(ChainStageIds(m, 0).empty());
         }},
    };
    for (const SensorRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCANPARAMETER p = SensorRequest();
        InquiryBlock q;
        q.Set(54, {1, 1, 2, 8, 8, 8, 0x43, 0x90, 0x44, 0, 1});
        NVMDATA nvm;
        memset(&nvm, 0, sizeof nvm);
        row.change(p, q, nvm);
        q.Store();
        SelectedModel model(row.model);
        auto& m = static_cast<CModel&>(*model);
        m.SetNvmData(&nvm);
        m.SetScanParameter(&p);
        SCANPARAMETER n;
        m.GetNewScanParameter(&n);
        row.check(n, m);
    }
}

}  // namespace
