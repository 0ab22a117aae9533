#pragma once

#include "ftplist/IdFTPListTypes.h"

#include <span>
#include <string>
#include <string_view>

namespace quillon {

// A listing parser. Parsers hold no state: the registry keeps one immutable instance of each and
// every operation is a const virtual, so an instance pointer serves as the parser's class.
// What one block of a listing read in pieces leaves to the next.
struct TIdFTPListBlockState {
    std::string Path; // the folder a recursive listing named last
    // The previous line made Dir's newest entry, so a line that goes on with its name (a name
    // with a line break, sent as it is) can still be joined to it.
    bool EntryOpen = false;
};

class TIdFTPListBase {
  public:
    virtual ~TIdFTPListBase() = default;

    // Creates one entry of the parser's entry class at the end of Dir.
    virtual TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const;
    // Fills Item from Item.RawLine; Path is a directory prefix (empty for a whole listing).
    virtual bool ParseEntryLine(TIdFTPListItem& Item, const std::string& Path) const;
    virtual std::string_view FormatId() const;
    virtual bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                                bool Details) const;
    // One entry per non-empty line; the line parser's result is ignored.
    virtual bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const;
    // Parses one block of a listing read in pieces, the blocks in order, with the same State
    // throughout: the entries of all blocks are those ParseEntries makes of the whole. False,
    // parsing nothing, for a format that needs the whole listing at once.
    virtual bool ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                            TIdFTPListBlockState& State) const;
    // Whether this parser reads most lines of the listing's head: detection passes a listing on
    // when the parser that claims it would make little of it.
    virtual bool ReadsMostLines(const TStrings& Listing) const;

  protected:
    // Creates an entry for Line and parses it with Path. False, leaving no entry, when the line
    // gave no name: a line that cannot be read is left out and counted, never an unnamed entry.
    bool ParseLine(const std::string& Line, TIdFTPListItems& Dir, const std::string& Path) const;
    // Parses Item's line. An impossible date or time leaves the entry's time unknown instead of
    // ending the listing. False when the line did not fit in full.
    bool ReadEntryLine(TIdFTPListItem& Item, const std::string& Path) const;
    // For an entry whose date or time could not exist.
    static void ForgetTime(TIdFTPListItem& Item);
    // Settles Dir's newest entry, Item, after its line was read: no name drops and counts it.
    static bool KeepEntry(TIdFTPListItems& Dir, TIdFTPListItem& Item, bool Fits);
    // A line that is no entry of its own: the rest of the newest entry's name (servers send a
    // line break in a name as it is) when State holds that entry open and Line can continue it,
    // the two lines then parsed again as one; otherwise the line is left out and counted.
    void TakeOddLine(const std::string& Line, TIdFTPListItems& Dir, TIdFTPListBlockState& State,
                     const std::string& Path) const;
};

using TIdFTPListParseClass = const TIdFTPListBase*;

// The registry stores this pointer; one instance per parser class for the life of the program.
template <typename Parser> TIdFTPListParseClass ParserClass() {
    static const Parser instance;
    return &instance;
}

// Listings that begin with header lines and may carry footer lines.
class TIdFTPListBaseHeader : public TIdFTPListBase {
  public:
    bool AcceptsListing(const TStrings& Listing, const std::string& SysDescription,
                        bool Details) const override;
    bool ParseEntries(const TStrings& Listing, TIdFTPListItems& Dir) const override;
    bool ParseBlock(std::span<const std::string> Block, TIdFTPListItems& Dir,
                    TIdFTPListBlockState& State) const override;
    virtual bool IsHeaderLine(const std::string& Line) const;
    virtual bool IsFooterLine(const std::string& Line) const;

  protected:
    // Makes the entries of one line below the headers: one by default; formats that list
    // several entries on a line make more.
    virtual void ParseBodyLine(const std::string& Line, TIdFTPListItems& Dir) const;
};

class TIdFTPLineOwnedList : public TIdFTPListBase {
  public:
    TIdFTPListItem& CreateEntry(TIdFTPListItems& Dir) const override;
};

class TIdFTPLPBaseDOS : public TIdFTPListBase {
  public:
    // Non-empty and only the upper-case letters R, A, S, H.
    virtual bool IsAttributeText(const std::string& Text) const;
};

} // namespace quillon
