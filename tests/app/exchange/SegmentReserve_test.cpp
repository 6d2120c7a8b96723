#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/exchange/CKVIPC.h"
#include "app/exchange/SegmentFiles.h"
#include "tests/app/exchange/ipcenv.h"

// The creator reserves the blocks of a segment when it sizes it: a mapped
// file without them faults (SIGBUS) when the disk fills up during the run.
TEST(SegmentReserve, CreatedSegmentHasItsBlocks)
{
    {
        const unsigned long count = 3u << 20;
        CKVIPC<unsigned char> seg("__velmorOrvella_plane0", count);
        struct stat st;
        ASSERT_EQ(stat(ipcfiles::segmentPath("__velmorOrvella_plane0").c_str(), &st), 0);
        EXPECT_EQ(static_cast<unsigned long>(st.st_size), count + 16);
        EXPECT_GE(static_cast<unsigned long>(st.st_blocks) * 512, count + 16);
        EXPECT_TRUE(seg.guardIntact());
        EXPECT_EQ(seg.m_data_p[0], 0);
    }
}
