// An entry reads its texts where they lie, mostly in its line: they must stay right when the
// line changes, when the entry outlives its listing and when a text is not in the line at all.

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseUnix.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace quillon;

namespace {

// A symlink line is used because it fills every text at once, the link target included. The
// expected values in expectUnixLineTexts are tied to it, so the two must change together.
const std::string unixLine = "lrwxr-xr-x   1 owner    staff          7 Jan  5  2021 lib -> usr/lib";

struct Texts {
    std::string name, local, permissions, owner, group, target, user, groupPerms, other;
};

// Copies each text into a string of its own, so the comparison works on values that no longer
// depend on the entry.
Texts textsOf(const TIdUnixBaseFTPListItem& Item) {
    return {std::string(Item.EntryName()),      std::string(Item.LocalName()),
            std::string(Item.PermissionText()), std::string(Item.OwnerName()),
            std::string(Item.GroupName()),      std::string(Item.LinkTarget()),
            std::string(Item.UserPerms()),      std::string(Item.GroupPerms()),
            std::string(Item.OtherPerms())};
}

void expectUnixLineTexts(const TIdUnixBaseFTPListItem& Item) {
    const Texts t = textsOf(Item);
    EXPECT_EQ(t.name, "lib");
    EXPECT_EQ(t.local, "lib");
    EXPECT_EQ(t.permissions, "lrwxr-xr-x");
    EXPECT_EQ(t.owner, "owner");
    EXPECT_EQ(t.group, "staff");
    EXPECT_EQ(t.target, "usr/lib");
    EXPECT_EQ(t.user, "rwx");
    EXPECT_EQ(t.groupPerms, "r-x");
    EXPECT_EQ(t.other, "r-x");
}

// Compares addresses, not characters: an equal text stored in another buffer does not count. The
// end of the piece may coincide with the end of the line.
bool liesIn(std::string_view Piece, std::string_view Text) {
    return Piece.data() >= Text.data() && Piece.data() + Piece.size() <= Text.data() + Text.size();
}

// The object given to KeepLines is the very one that is parsed. The local pointer ends with this
// function, so afterwards the listing's share is what keeps the lines alive for the texts that
// point into them. Parsing a separate copy would break that link.
std::unique_ptr<TIdFTPListItems> parsed(const TStrings& Lines) {
    auto dir = std::make_unique<TIdFTPListItems>();
    auto kept = std::make_shared<const TStrings>(Lines);
    dir->KeepLines(kept);
    EXPECT_TRUE(ParseDirListing(*kept, *dir, "Unix"));
    return dir;
}

} // namespace

TEST(ListItemTexts, AUnixEntryRefersToItsKeptLineForEveryText) {
    const auto dir = parsed({unixLine});
    ASSERT_EQ(dir->Count(), 1);
    // A cast to a reference throws std::bad_cast when the entry has another type, which fails the
    // test instead of giving a null pointer.
    const auto& item = dynamic_cast<const TIdUnixBaseFTPListItem&>((*dir)[0]);
    expectUnixLineTexts(item);
    const std::string_view line = item.RawLine.str();
    // The address check covers the name, local name, owner, group and link target. The permission
    // texts are compared by value only, in the call above.
    for (std::string_view text :
         {std::string_view(item.EntryName()), std::string_view(item.LocalName()),
          std::string_view(item.OwnerName()), std::string_view(item.GroupName()),
          std::string_view(item.LinkTarget())})
        EXPECT_TRUE(liesIn(text, line)) << text;
}

// Assign copies the line and the name; the rest is copied field by field.
std::unique_ptr<TIdUnixBaseFTPListItem> copyOf(const TIdUnixBaseFTPListItem& Item) {
    // The result belongs to the caller and must stand by itself, since the source entry and its
    // listing may be destroyed right after the return.
    auto copy = std::make_unique<TIdUnixBaseFTPListItem>();
    copy->Assign(Item);
    copy->SetPermissionText(Item.PermissionText());
    copy->SetOwnerName(Item.OwnerName());
    copy->SetGroupName(Item.GroupName());
    copy->SetLinkTarget(Item.LinkTarget());
    copy->SetUserPerms(Item.UserPerms());
    copy->SetGroupPerms(Item.GroupPerms());
    copy->SetOtherPerms(Item.OtherPerms());
    return copy;
}

TEST(ListItemTexts, TextsOutliveTheListingAndSurviveANewLine) {
    using Dir = std::unique_ptr<TIdFTPListItems>;
    // Each case receives the listing by value and hands back one entry. The listing dies with that
    // call, so whatever the entry returns later cannot lean on it.
    struct Case {
        const char* name;
        // Takes the parsed entry away from its listing, which is gone afterwards.
        std::function<std::unique_ptr<TIdUnixBaseFTPListItem>(Dir)> take;
        const std::string line; // the line the entry ends with
    };
    const std::string other = "another line altogether, longer than the first one was, by far";
    const Case cases[] = {
        {"copied",
         [](Dir D) { return copyOf(dynamic_cast<const TIdUnixBaseFTPListItem&>((*D)[0])); },
         unixLine},
        {"given a line of its own, then copied",
         [&other](Dir D) {
             auto& item = dynamic_cast<TIdUnixBaseFTPListItem&>((*D)[0]);
             // The new line contains none of the old texts, so an entry that merely remembered
             // positions in its line would now read the wrong characters.
             item.SetRawLine(other);
             expectUnixLineTexts(item);
             return copyOf(item);
         },
         other},
        {"its list moved into another, then copied",
         [](Dir D) {
             TIdFTPListItems moved(std::move(*D));
             // Destroys the source list before anything is read, so the texts must have followed
             // the move. The target list is itself gone once the lambda returns, which is why an
             // independent copy is handed out.
             D.reset();
             const auto& item = dynamic_cast<const TIdUnixBaseFTPListItem&>(moved[0]);
             expectUnixLineTexts(item);
             return copyOf(item);
         },
         unixLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = c.take(parsed({unixLine}));
        expectUnixLineTexts(*item);
        // Checks the line apart from the texts: in the second case they still come from unixLine
        // while the line is the replacement.
        EXPECT_EQ(item->RawLine, c.line);
    }
}

TEST(ListItemTexts, TextsThatAreNotInTheLineAreKeptByTheEntry) {
    // A recursive listing names each entry with its folder; an all-capitals name is stored
    // lower-cased as the local name.
    auto dir = std::make_unique<TIdFTPListItems>();
    // Two lines but one entry: "./sub:" only sets the folder. The entry name joins folder and file
    // without the leading "./", giving "sub/README.TXT", a text that occurs nowhere in the lines
    // as one piece. The local name is the file name alone.
    const auto kept = std::make_shared<const TStrings>(
        TStrings{"./sub:", "-rw-r--r--   1 u g 10 Jan  5  2021 README.TXT"});
    dir->KeepLines(kept);
    ASSERT_TRUE(ParseDirListing(*kept, *dir, "Unix"));
    ASSERT_EQ(dir->Count(), 1);
    EXPECT_EQ((*dir)[0].EntryName(), "sub/README.TXT");
    EXPECT_EQ((*dir)[0].LocalName(), "README.TXT");

    TIdFTPListItem item;
    {
        // The string is overwritten and then destroyed before the entry is read, so the entry must
        // hold its own copy of the name. Had it kept a reference, the checks would meet x
        // characters or freed memory.
        std::string name = "CAPITALS.TXT";
        item.SetEntryName(name);
        name.assign(name.size(), 'x');
    }
    EXPECT_EQ(item.EntryName(), "CAPITALS.TXT");
    EXPECT_EQ(item.LocalName(), "capitals.txt");
}

TEST(ListItemTexts, ATextSetFromTheEntryItselfOrOverAndOverReadsItsLatestValue) {
    TIdUnixBaseFTPListItem item;
    item.SetRawLine("drwx------ 2 ann users 0 Jan 1 2020 home");
    // A view into the entry's own line, so the owner set from it is a text that does lie in the
    // line. The name and group set next do not.
    const std::string_view line = item.RawLine.str();
    item.SetOwnerName(line.substr(line.find("ann"), 3));
    item.SetEntryName("Some Name");
    item.SetGroupName("a group that is not in the line");
    // Replaces one text 5000 times while the others stay put. The last value is "target 4999", and
    // the owner, name and group must come through however the storage is reorganised on the way.
    for (int i = 0; i < 5000; ++i)
        item.SetLinkTarget("target " + std::to_string(i));
    // From the entry's own texts: the piece must be read before the own text grows.
    item.SetEntryName(item.EntryName().substr(5));
    // Source and target are in the same entry again: the permission text is set from the group,
    // and afterwards both must read the same. In the step before, dropping five characters of
    // "Some Name" leaves "Name".
    item.SetPermissionText(item.GroupName());
    EXPECT_EQ(item.OwnerName(), "ann");
    EXPECT_EQ(item.EntryName(), "Name");
    EXPECT_EQ(item.LocalName(), "Name");
    EXPECT_EQ(item.GroupName(), "a group that is not in the line");
    EXPECT_EQ(item.PermissionText(), "a group that is not in the line");
    EXPECT_EQ(item.LinkTarget(), "target 4999");
    // An empty value must replace the old one, not leave "target 4999" in place.
    item.SetLinkTarget({});
    EXPECT_TRUE(item.LinkTarget().empty());
}
