/*
 * Checks the journal as text and as a file. Sample supplies a filled entry that the tests format,
 * parse or append; entries read back must carry the same fields, with later amendments folded into
 * the entry they change. Opening must give a private file and refuse a symbolic link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Journal.h"
#include "TempDir.h"

using namespace vscan;

namespace {
JournalEntry Sample() {
    JournalEntry e;
    e.seq = 7;
    e.cdb = {0xA8, 0x12, 0x34, 0, 0x60, 0, 0, 0, 0, 0, 4, 0};
    e.direction = DataDirection::In;
    e.length = 4;
    e.data = {0x12, 0x34, 0xAB, 0xCD};
    // The digest is computed from the data set just above, so the two agree as they would for a
    // real exchange.
    e.digest = Digest64(e.data.data(), e.data.size());
    e.status = {0x12, 0x34, 0};
    e.fault = "stall(status)";
    return e;
}
}  // namespace

TEST(Journal, LinesRoundTrip) {
    JournalEntry e = Sample();
    std::string line = Journal::Format(e);
    // The digest is cut out of the line itself, so this fixes only its place and its 16 digits;
    // its value is checked after parsing.
    EXPECT_EQ(line, "seq=7 cdb=a81234006000000000000400 dir=in len=4 data=1234abcd digest=" +
                        std::string(line.substr(line.find("digest=") + 7, 16)) +
                        " status=123400 fault=stall(status)");
    JournalEntry back;
    ASSERT_TRUE(Journal::Parse(line, &back));
    EXPECT_EQ(back.seq, e.seq);
    EXPECT_EQ(back.cdb, e.cdb);
    EXPECT_EQ(back.direction, e.direction);
    EXPECT_EQ(back.length, e.length);
    EXPECT_EQ(back.data, e.data);
    EXPECT_EQ(back.digest, e.digest);
    EXPECT_EQ(back.status, e.status);
    EXPECT_EQ(back.fault, e.fault);

    for (const char* bad : {"", "seq=1", "seq=x cdb=00",
                            "seq=1 cdb=0011 dir=in len=0 data= digest=0000000000000000 status= fault=-"})
        EXPECT_FALSE(Journal::Parse(bad, &back)) << bad;
}

TEST(Journal, FileHasOneLinePerCommandAndAmendmentsSupersede) {
    TempDir dir;
    std::string path = dir.file("s.journal");
    Journal j;
    std::string error;
    ASSERT_TRUE(j.OpenFile(path, &error)) << error;
    JournalEntry first = Sample();
    // Cleared so that the amendment below is the only fault in the file.
    first.fault.clear();
    j.Add(first);
    JournalEntry second = Sample();
    second.seq = 8;
    second.fault.clear();
    j.Add(second);
    // Applies to the entry added last, seq 8. Both the file and the list in memory must show it,
    // and reading back must still give two entries, not a third for the amendment.
    j.AmendLastFault("unplug");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto entries = Journal::ReadFile(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fault, "");
    EXPECT_EQ(entries[1].seq, 8u);
    EXPECT_EQ(entries[1].fault, "unplug");
    EXPECT_EQ(j.Entries()[1].fault, "unplug");
}

TEST(Journal, RefusesToFollowALink) {
    TempDir dir;
    std::string target = dir.file("target");
    std::string link = dir.file("link");
    // The target does not exist, and a plain create would follow the link and make it.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Journal j;
    std::string error;
    EXPECT_FALSE(j.OpenFile(link, &error));
    EXPECT_NE(error.find("link"), std::string::npos);
}
