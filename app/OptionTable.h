#pragma once

// Every option of the command line, once. The parser takes its forms and which take a value from
// here, both commands' --help are made from it, and the completions and the man page are checked
// against that help. A new option is one entry here plus its effect in the parser's switch.

#include <QByteArrayView>
#include <span>

enum class OptionId : unsigned char {
    Recursive,
    Filter,
    Exclude,
    ExcludeFrom,
    NoFollow,
    Links,
    OneFileSystem,
    MaxDepth,
    Larger,
    Smaller,
    Newer,
    Older,
    Time,
    Folders,
    FolderDepth,
    Size,
    Sort,
    Reverse,
    Top,
    Bytes,
    Format,
    Bom,
    Null,
    Checksum,
    Output,
    Quiet,
    Memory,
    Threads,
    Language, // /SWEDISH and /ENGLISH: no dashes, taken out before the options are parsed
    Help,
    Version,
};

// Whose help shows an option; both commands take every one.
enum OptionCommand : unsigned char { kTable = 1, kCompare = 2, kBoth = kTable | kCompare };

struct OptionText
{
    const char* english = nullptr;
    const char* swedish = nullptr;
    const char* in(bool swedish_) const { return swedish_ ? swedish : english; }
};

struct OptionSpec
{
    OptionId id;
    const char* name; // the long form, dashes included
    char letter; // the short form; 0: none
    OptionText value; // the value's name in the help; none: a flag
    unsigned char shown; // in whose help
    // %1 stands for what is walked. compareHelp, when set, is what the comparison's help says instead.
    OptionText help;
    OptionText compareHelp;

    bool takesValue() const { return value.english != nullptr; }
};

// In the order the help lists them.
std::span<const OptionSpec> Options();
const OptionSpec* OptionNamed(QByteArrayView name); // "--output", without "=value"
const OptionSpec* OptionLettered(char letter);

// Whether an argument, as the command line has it, is an option whose value is the next argument:
// "--output", or a bundle such as "-rbo" that ends in a letter with a value. One rule for everyone
// who must step over an option's value without parsing it.
bool ValueFollows(QByteArrayView argument);
