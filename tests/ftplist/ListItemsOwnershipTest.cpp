/*
 * Counts living CountedItem objects to show that a TIdFTPListItems destroys what it holds once,
 * however the list ends. One list is filled with counted and plain entries in turn, a case then
 * clears, moves or drops it, and the count is compared with what should be left. The global count
 * is set to 0 before a case runs and must be back at 0 once both lists are gone.
 */
#include "ftplist/IdFTPListTypes.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace quillon;

namespace {

int gLiving = 0;

// An entry that counts its instances and carries a heap-sized member.
class CountedItem : public TIdFTPListItem {
  public:
    CountedItem() { ++gLiving; }
    ~CountedItem() override { --gLiving; }
    std::string Payload = std::string(100, 'p');
};

// Makes 2 * Count entries: even indexes are counted, odd ones plain, so half of a filled list
// shows in gLiving.
void fill(TIdFTPListItems& Dir, int Count, const std::string& Prefix) {
    for (int i = 0; i < Count; ++i) {
        Dir.Add<CountedItem>().SetEntryName(Prefix + std::to_string(i));
        Dir.Add().SetEntryName(Prefix + "plain" + std::to_string(i)); // another size
    }
}

} // namespace

TEST(ListItemsOwnership, EveryEntryIsDestroyedExactlyOnceWhateverEndsTheList) {
    struct Case {
        const char* Name;
        // Ends the entries made in a list; returns the entries expected to remain in `Kept`.
        std::function<int(TIdFTPListItems& Made, TIdFTPListItems& Kept)> End;
    };
    const Case cases[] = {
        {"clear",
         [](TIdFTPListItems& Made, TIdFTPListItems&) {
             Made.Clear();
             return 0;
         }},
        {"move-assign over a full list",
         [](TIdFTPListItems& Made, TIdFTPListItems& Kept) {
             // The move must destroy these 50 counted entries as well, or gLiving would stand at
             // 550 instead of 500.
             fill(Kept, 50, "old");
             Kept = std::move(Made);
             return 1000;
         }},
        {"move-construct",
         [](TIdFTPListItems& Made, TIdFTPListItems& Kept) {
             TIdFTPListItems moved(std::move(Made));
             Kept = std::move(moved);
             return 1000;
         }},
        {"destroy", [](TIdFTPListItems&, TIdFTPListItems&) { return 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        gLiving = 0;
        {
            // Declared outside the scope of `made`, so moved entries have to outlive the list that
            // created them.
            TIdFTPListItems kept;
            int expected = 0;
            {
                TIdFTPListItems made;
                fill(made, 500, "n");
                ASSERT_EQ(gLiving, 500);
                expected = c.End(made, kept);
            }
            ASSERT_EQ(kept.Count(), expected);
            EXPECT_EQ(gLiving, expected / 2);
            if (expected > 0) {
                EXPECT_EQ(kept[0].EntryName(), "n0");
                // The cast holds because 998 is even: it is the counted entry of i = 499.
                EXPECT_EQ(static_cast<const CountedItem&>(kept[998]).Payload,
                          std::string(100, 'p'));
                EXPECT_EQ(kept[999].EntryName(), "nplain499");
            }
        }
        EXPECT_EQ(gLiving, 0);
    }
}

TEST(ListItemsOwnership, AClearedListTakesNewEntries) {
    TIdFTPListItems dir;
    fill(dir, 100, "a");
    dir.Clear();
    EXPECT_TRUE(dir.Empty());
    fill(dir, 3, "b");
    ASSERT_EQ(dir.Count(), 6);
    EXPECT_EQ(dir[4].EntryName(), "b2");
    EXPECT_EQ(dir[5].EntryName(), "bplain2");
}
