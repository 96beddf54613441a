/*
 * Checks that CString keeps zero bytes and formats long text whole, and that CPtrList finds, walks
 * and removes entries by position.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/ptr_list.h"

TEST(CStringTest, HoldsZeroBytesAndFormatsWithoutBound) {
    const char raw[] = {'a', '\0', 'b', '\xff'};
    CString s(raw, 4);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.str(), std::string(raw, 4));
    s.Append("\0c", 2);
    EXPECT_EQ(s.GetLength(), 6);

    CString big;
    // 10000 letters, the dash and two digits make 10003.
    big.Format("%s-%d", std::string(10000, 'x').c_str(), 42);
    EXPECT_EQ(big.GetLength(), 10003);
    EXPECT_EQ(big.str().substr(10000), "-42");
}

TEST(CPtrListTest, PositionsWalkAndRemoveInTheMiddle) {
    int a, b, c;
    CPtrList list;
    list.AddTail(&a);
    POSITION pb = list.AddTail(&b);
    list.AddTail(&c);
    EXPECT_EQ(list.GetTail(), &c);
    list.RemoveAt(pb);
    EXPECT_EQ(list.GetCount(), 2);
    std::vector<void*> seen;
    // GetNext returns the current entry and moves p on, so the loop has no step of its own.
    for (POSITION p = list.GetHeadPosition(); p;) seen.push_back(list.GetNext(p));
    EXPECT_EQ(seen, (std::vector<void*>{&a, &c}));
    list.RemoveAt(list.Find(&c));
    EXPECT_EQ(list.GetTail(), &a);
    EXPECT_EQ(list.Find(&c), nullptr);
}
