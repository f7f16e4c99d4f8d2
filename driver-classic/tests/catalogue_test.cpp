// The model classes: every class's features, base, initial values and small answers, and the
// debug configuration's transfer size read by whole key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "ClassicFixtures.h"
#include "TempDir.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

using classic::CModel;
using classic::FactoryOf;

namespace {

// Looks the class up by name and calls its factory at once, so the name must be one FactoryOf
// knows: for an unknown name the returned factory is null and there is nothing to call. The caller
// owns the object through the unique_ptr. The cast is unchecked and relies on the factory
// producing a CModel.
std::unique_ptr<CModel> Make(const char* name) {
    return std::unique_ptr<CModel>(static_cast<CModel*>(FactoryOf(name)()));
}

}  // namespace

// Each object answers exactly its own list, whatever its base's list holds.
TEST(ClassicCatalogue, EveryClassHasItsListAndFactory) {
    EXPECT_EQ(classic::kModelClassCount, 62u);
    std::set<std::string> names;
    for (size_t i = 0; i < classic::kModelClassCount; ++i) {
        const classic::ModelClass& row = classic::kModelClasses[i];
        SCOPED_TRACE(row.szName);
        // insert reports false in second when the name is already in the set, so two rows with one
        // name fail here.
        EXPECT_TRUE(names.insert(row.szName).second);
        auto model = Make(row.szName);
        ASSERT_NE(model, nullptr);
        // The addresses are compared, not the contents: the object must point at its own row of
        // the table, not at its base's row or a copy.
        EXPECT_EQ(&model->Class(), &row);
        std::set<int> listed;
        // The list ends at the first 0, so 0 can never be a listed feature and GetFeature(0) is
        // expected to be false in the loop below.
        for (const classic::Device_Features* n = row.pFeatures; *n != 0; ++n) listed.insert(*n);
        EXPECT_TRUE(listed.count(10));  // every list carries 10
        // Numbers 0 to 71 are checked both ways: a listed one must answer true and an unlisted one
        // false. A list that held 72 or more would pass without that number being asked.
        for (int n = 0; n < 72; ++n) EXPECT_EQ(model->GetFeature(n), listed.count(n) == 1) << n;
        // A null szBase marks a family root; any other value must be the name of a class that is
        // itself in the table.
        if (row.szBase != nullptr) {
            EXPECT_NE(classic::BaseOf(row), nullptr);
        }
    }
    // An unknown name gives a null factory, not a default class.
    EXPECT_EQ(FactoryOf("CModelZZ"), nullptr);
}

// The families of the catalogue: a class's base chain ends in the family root.
TEST(ClassicCatalogue, Families) {
    struct Case {
        const char* name;
        const char* chain;  // the bases in turn
    } cases[] = {
        {"CModelBI", "CModelBH CModelBC"}, {"CModelCC", "CModelBI CModelBH CModelBC"},
        {"CModelCD", "CModelAO CModelBC"}, {"CModelBN", "CModelAN CModelAM"},
        {"CModelCA", "CModelCI CModelBC"}, {"ModelCR", "CModelAI"},
        {"CModelBP", "CModelAK"},          {"CModelBV", "CModelAP"},
        {"CModelCN", "CModelCM"},          {"CModelAE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string chain;
        // The walk starts at the base, so the class itself is not part of the chain and a root
        // such as CModelAE gives the empty string. CModelCC gives "CModelBI CModelBH CModelBC".
        // The result of FindModelClass is dereferenced at once, so a name in the cases must exist
        // in the table.
        for (const classic::ModelClass* m = classic::BaseOf(*classic::FindModelClass(c.name)); m != nullptr;
             m = classic::BaseOf(*m))
            chain += (chain.empty() ? "" : " ") + std::string(m->szName);
        EXPECT_EQ(chain, c.chain);
    }
}

// Initial values and the small answers, one row per class group, on a gray duplex scan with inquiry
// lines 6 and sensor kind 8 (the base line rule takes the inquiry's 6, the duplex rules LCM(6, 4)).
TEST(ClassicCatalogue, InitialValuesAndSmallAnswers) {
    // One row holds the answers that all the classes in names share; the names are separated by
    // single spaces and split below.
    struct Case {
        const char* names;
        uint32_t transfer;
        bool quality;
        uint32_t duplex, jpegDuplex, line, interlace;
        uint8_t inLines, flash, endorser;
    } cases[] = {
        {"CModelAC CModelAE CModelAF", 0x40000, true, 0, 5, 6, 1, 1, 0, 1},
        {"CModelAR CModelAX CModelBA", 0x40000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelAI CModelAJ CModelAQ CModelAW CModelBB CModelBM ModelCR CModelCU", 0x10000, true, 1, 1, 16, 1,
         1, 0, 1},
        {"CModelAK CModelBP", 0x10000, true, 0, 5, 6, 1, 1, 0, 1},
        {"CModelCG CModelCP CNetworkMFP", 0x10000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelCO", 0x200000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelAS CModelAY CModelAZ CModelBF ModelBR", 0x80000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelAT", 0x80000, true, 0, 0, 6, 0, 0, 0, 3},
        {"CModelBE ModelCF", 0x200000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelCJ", 0x1000000, true, 0, 0, 6, 0, 0, 0, 1},
        {"CModelAM CModelAN CModelBK CModelBN CModelAL CModelBJ CModelBT CModelAP CModelBU CModelBV CModelBS "
         "CModelCM "
         "CModelCN",
         0x300000, false, 3, 5, 12, 6, 1, 3, 1},
        {"CModelBC CModelBD CModelBX CModelCB CModelCK", 0x40000, false, 3, 5, 12, 6, 1, 3, 1},
        {"CModelAO CModelAU CModelCD CModelAO_600WITH300 CModelBH CModelBI CModelBW CModelBY CModelBZ "
         "CModelCA "
         "CModelCC CModelCH CModelCI",
         0x40000, true, 3, 5, 12, 6, 1, 3, 1},
        {"CModelAV", 0x40000, true, 3, 5, 12, 6, 1, 3, 3},
        {"CModelCQ", 0x40000, false, 4, 5, 12, 6, 1, 3, 1},
    };
    // Stored before the models are made and asked, because the expected line boundaries depend on
    // it: 6 is the inquiry word as it stands and 12 is LCM(6, 4), while the rows with 16 follow
    // neither.
    InquiryBlock().Set(91, {8}).Word(142, 6).Store();
    // Counts the names over all rows. A class added to the table but not to a row here makes the
    // final comparison fail.
    size_t named = 0;
    for (const Case& c : cases) {
        // strtok writes terminators into the string it splits, so it works on a copy and not on
        // the literal. The copy holds 511 characters; a longer row would lose names and show up in
        // the final count.
        char list[512];
        snprintf(list, sizeof list, "%s", c.names);
        for (char* name = strtok(list, " "); name != nullptr; name = strtok(nullptr, " ")) {
            SCOPED_TRACE(name);
            ++named;
            auto model = Make(name);
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->dwTransferSize, c.transfer);
            EXPECT_EQ(model->blQualityMode, c.quality);
            EXPECT_EQ(model->dwDuplexMultiFeedStyle, 0u);
            SCANPARAMETER gray{};
            gray.ScanMethod = 4;
            // Mode 2 is the gray scan and mode 8, set in the copy below, the JPEG one. The duplex
            // mode is asked for both because some classes answer differently, such as CModelAC
            // with 0 for gray and 5 for JPEG.
            gray.ScanMode = 2;
            SCANPARAMETER jpeg = gray;
            jpeg.ScanMode = 8;
            // Both parameter sets hold the same scan, so the line boundary does not depend on
            // which of the two a class's rule reads.
            model->SaveScanParameter = gray;
            model->NewScanParameter = gray;
            EXPECT_EQ(model->GetDuplexMode(&gray), c.duplex);
            EXPECT_EQ(model->GetDuplexMode(&jpeg), c.jpegDuplex);
            EXPECT_EQ(model->GetLineBoundary(), c.line);
            // No row expects 9 for either value, so an output that the call leaves unwritten fails
            // the comparison.
            uint8_t inLines = 9;
            uint32_t interlace = 9;
            model->GetDeMuxDuplexInformation(&inLines, &interlace);
            EXPECT_EQ(inLines, c.inLines);
            EXPECT_EQ(interlace, c.interlace);
            EXPECT_EQ(model->GetFlashRAMCCDType(), c.flash);
            EXPECT_EQ(model->GetEndorserErrorCancelLevel(), c.endorser);
        }
    }
    EXPECT_EQ(named, classic::kModelClassCount);  // every class is named once
}

// For mode 6 CModelAM takes the least common multiple with 4, so 6 gives 12 and 5 gives 20; with
// an inquiry value of 0 the answer is 4. CModelBC answers 4 for mode 6 whatever the 6 in the
// inquiry, but 12 for mode 2. CModelAE answers 2 for mode 6.
TEST(ClassicCatalogue, LineBoundaryRulesOnYccScans) {
    struct Case {
        const char* name;
        uint16_t inquiry;
        uint8_t mode;
        uint32_t expected;
    } cases[] = {
        {"CModelAM", 6, 6, 12}, {"CModelAM", 5, 6, 20}, {"CModelAM", 0, 12, 4},
        {"CModelBC", 6, 6, 4},  {"CModelBC", 6, 2, 12}, {"CModelAE", 6, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.inquiry) + " " + std::to_string(c.mode));
        // The block is stored anew for each case before the model is made, so no case sees the
        // inquiry value of the one before.
        InquiryBlock().Set(91, {8}).Word(142, c.inquiry).Store();
        auto model = Make(c.name);
        model->NewScanParameter.ScanMethod = 4;
        model->NewScanParameter.ScanMode = c.mode;
        model->SaveScanParameter.ScanMode = c.mode;
        EXPECT_EQ(model->GetLineBoundary(), c.expected);
    }
    InquiryBlock().Set(91, {0}).Word(142, 6).Store();
    auto bc = Make("CModelBC");
    bc->NewScanParameter.ScanMethod = 4;
    // The same class, mode and inquiry word gave 12 in the cases above; only byte 91 differs.
    bc->NewScanParameter.ScanMode = 2;
    EXPECT_EQ(bc->GetLineBoundary(), 4u);  // sensor kind not 8: the inquiry value is not used
}

// One object is asked repeatedly with changed scan parameters, so the size has to follow the
// current NewScanParameter and not the first answer. CModelBU drops to 131072 for mode 8 and
// returns to its initial 0x300000 for 24-bit colour.
TEST(ClassicCatalogue, TransferSizeRules) {
    auto bu = Make("CModelBU");
    bu->NewScanParameter.ScanMode = 8;
    EXPECT_EQ(bu->GetTransferSize(), 131072u);
    bu->NewScanParameter.ScanMode = 4;
    bu->NewScanParameter.BitsPerPixel = 24;
    EXPECT_EQ(bu->GetTransferSize(), 0x300000u);
    auto co = Make("CModelCO");
    // CModelCO keeps its initial size at every depth tried here.
    for (uint8_t bits : {1, 8, 24}) {
        co->NewScanParameter.BitsPerPixel = bits;
        EXPECT_EQ(co->GetTransferSize(), 0x200000u);
    }
}

// QX417TransferSize is matched by whole key; the last matching line wins.
TEST(ClassicCatalogue, ConfiguredTransferSize) {
    TempDir dir;
    const std::string path = dir.file("Debug.conf");
    // The two classes take the setting differently: CModelCO has it in dwTransferSize itself,
    // while CModelAM keeps it apart in dwConfigTransferSize, where 0 means that nothing usable was
    // configured. A longer key or a value that is no number therefore leaves 0x200000 and 0.
    struct Case {
        const char* text;
        uint32_t co, am;
    } cases[] = {
        {"QX417TransferSize 131072\n", 131072, 131072},
        {"QX417TransferSizeX 4096\n", 0x200000, 0},
        {"QX417TransferSize 100\nQX417TransferSize 200\n", 200, 200},
        {"QX417TransferSize many\n", 0x200000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Mode "w" empties the file, so each case sees only its own lines.
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(c.text, f);
        fclose(f);
        // The file is closed first, so its text is written out, and the path is set before the
        // models are made, because a fresh object is expected to hold the configured size already.
        DbgSetConfigurationPath(path.c_str());
        EXPECT_EQ(Make("CModelCO")->dwTransferSize, c.co);
        auto am = Make("CModelAM");
        EXPECT_EQ(am->dwConfigTransferSize, c.am);
        am->NewScanParameter.BitsPerPixel = 24;
        // A configured size goes before the rule's own; without one, 24-bit colour gives 0x300000.
        EXPECT_EQ(am->GetTransferSize(), c.am != 0 ? c.am : 0x300000u);
    }
    // The setting outlasts this test, and the path would otherwise still name its temporary file
    // when later tests make models.
    DbgSetConfigurationPath(nullptr);
}

// The replaced-operations column and the rules agree: a derived class gives its own rule exactly for
// the answers it names; a class on CScanner that does not name one keeps the base rule (one that names
// it may restate the base rule).
TEST(ClassicCatalogue, ReplacedOperationsAndRulesAgree) {
    using namespace classic;
    for (size_t i = 0; i < kModelClassCount; ++i) {
        const ModelClass& m = kModelClasses[i];
        SCOPED_TRACE(m.szName);
        const bool root = m.szBase == nullptr;
        // op is the bit in dwOperations, inherits tells whether the row's rule column holds the
        // inherit marker, and isBase whether it holds the base rule. For the two byte columns the
        // marker is 0xFF and the base answers are 0 and 1.
        struct Answer {
            uint32_t op;
            bool inherits, isBase;
        } const answers[] = {
            {kOpLineBoundary, m.line == LineRule::Inherit, m.line == LineRule::Base},
            {kOpDuplexMode, m.duplex == DuplexRule::Inherit, m.duplex == DuplexRule::Base},
            {kOpDeMuxDuplexInformation, m.demux == DeMuxRule::Inherit, m.demux == DeMuxRule::Base},
            {kOpFlashRAMCCDType, m.bFlashRAMCCDType == 0xFF, m.bFlashRAMCCDType == 0},
            {kOpEndorserErrorCancelLevel, m.bEndorserErrorCancelLevel == 0xFF,
             m.bEndorserErrorCancelLevel == 1},
            {kOpTransferSize, m.transfer == TransferRule::Inherit, m.transfer == TransferRule::Base},
        };
        for (const Answer& a : answers) {
            SCOPED_TRACE(a.op);
            const bool own = (m.dwOperations & a.op) != 0;
            if (root) {
                // A root has no base row to take an answer from, so the inherit marker is not
                // allowed in any of its columns.
                EXPECT_FALSE(a.inherits);
                if (!own) {
                    EXPECT_TRUE(a.isBase);
                }
            } else {
                // Checked both ways for a derived class: a named operation with an inherit marker
                // fails, and so does a rule of its own that the operations column does not name.
                EXPECT_EQ(own, !a.inherits);
            }
        }
    }
}
