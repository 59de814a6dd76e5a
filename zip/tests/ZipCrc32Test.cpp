/*
 * Checks the fast ZipCrc32 against the byte-by-byte ZipCrc32Plain for every length below 300 and
 * one 4000-byte run, each at sixteen start offsets. It also checks the standard value for
 * "123456789" and shows that chained calls continue a running CRC.
 */
#include "TestUtil.h"
#include "ZipCrc32.h"

#include <gtest/gtest.h>

TEST(ZipCrc32, AgreesWithTheTableForEveryLengthAndAlignment) {
    std::string data = RandomData(5000, 9);
    const BYTE* p = reinterpret_cast<const BYTE*>(data.data());
    EXPECT_EQ(0xCBF43926u, ZipCrc32(0, reinterpret_cast<const BYTE*>("123456789"), 9));
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t len = 0; len < 300; ++len)
            ASSERT_EQ(ZipCrc32Plain(0, p + offset, len), ZipCrc32(0, p + offset, len)) << offset << " " << len;
        ASSERT_EQ(ZipCrc32Plain(0, p + offset, 4000), ZipCrc32(0, p + offset, 4000));
    }
    // Running values carry from one call to the next.
    DWORD crc = 0;
    // 5000 bytes in 777-byte pieces leave 5000 - 6*777 = 338 for the last call, so a partial tail
    // is covered too.
    for (size_t at = 0; at < data.size(); at += 777)
        crc = ZipCrc32(crc, p + at, std::min<size_t>(777, data.size() - at));
    EXPECT_EQ(ZipCrc32Plain(0, p, data.size()), crc);
    RecordProperty("folding", ZipCrc32HasFolding() ? "yes" : "no");
}
