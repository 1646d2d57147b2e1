/*
 * Runs the two checks on a user's input against tables of cases: CheckInputs on the raw directory,
 * filter and output, and Validate on a filled TableRequest. CheckInputs answers with one problem
 * even when several inputs are bad, whereas Validate returns a list of the rules broken. Both
 * tests end by making sure that the bool passed to the text functions changes the wording.
 */
#include "core/model/TableRequest.h"

#include "tests/TempTree.h"
#include "words/Words.h"

#include <gtest/gtest.h>
#include <vector>

TEST(TableRequest, OneCheckOfTheThreeInputs)
{
    // A real folder and a real file are needed, since a path that exists but is a plain file must
    // give NoDirectory just as a missing one does.
    TempTree tree;
    tree.dir(u"d"_qs);
    tree.file(u"f"_qs);
    const QByteArray dir = tree.native(u"d"_qs);
    struct Case
    {
        QByteArray directory;
        QString filter;
        QByteArray output;
        InputProblem problem;
    };
    // The fourth case leaves both filter and output empty and expects NoFilter, which fixes their
    // precedence. An output of "-" passes.
    const Case cases[] = {
        { QByteArray(), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { tree.native(u"missing"_qs), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { tree.native(u"f"_qs), u"*.*"_qs, "out", InputProblem::NoDirectory },
        { dir, QString(), QByteArray(), InputProblem::NoFilter }, // in the order the window asks
        { dir, u"*.*"_qs, QByteArray(), InputProblem::NoOutput },
        { dir, u"*.*"_qs, "-", InputProblem::None },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckInputs(c.directory, c.filter, c.output), c.problem) << c.directory.constData();
    for (const InputProblem p : { InputProblem::NoDirectory, InputProblem::NoFilter, InputProblem::NoOutput }) {
        EXPECT_FALSE(InputProblemText(p, false).isEmpty());
        EXPECT_NE(InputProblemText(p, true), InputProblemText(p, false));
    }
}

// The rules between options, one check for the command line and the window alike.
TEST(TableRequest, ValidateNamesEveryRuleBroken)
{
    struct Case
    {
        TableFormatKind format;
        bool folders;
        bool byteOrderMark;
        DigestAlgorithm checksum;
        std::vector<RequestConflict> conflicts;
    };
    using enum RequestConflict;
    // The lists are compared element by element, so the order of the conflicts counts too. Html
    // with folders and a checksum breaks one rule, while Table in the last case adds
    // ChecksumNotShown.
    const Case cases[] = {
        { TableFormatKind::Table, false, false, DigestAlgorithm::None, {} },
        { TableFormatKind::Csv, true, true, DigestAlgorithm::None, {} },
        { TableFormatKind::Json, false, false, DigestAlgorithm::Sha256, {} },
        { TableFormatKind::Text, false, true, DigestAlgorithm::None, { BomWithoutCsv } },
        { TableFormatKind::Table, false, false, DigestAlgorithm::Xxh128, { ChecksumNotShown } },
        { TableFormatKind::Html, true, false, DigestAlgorithm::Sha256, { ChecksumWithFolders } },
        { TableFormatKind::Table, true, true, DigestAlgorithm::Sha256,
            { BomWithoutCsv, ChecksumWithFolders, ChecksumNotShown } },
    };
    for (const Case& c : cases) {
        // A fresh request for each case keeps options set by one case out of the next.
        TableRequest request;
        request.words = &Words(false);
        request.format = c.format;
        request.folders = c.folders;
        request.byteOrderMark = c.byteOrderMark;
        request.checksum = c.checksum;
        EXPECT_EQ(Validate(request), c.conflicts) << TableFormatName(c.format).toStdString();
    }
    for (const RequestConflict c : { BomWithoutCsv, ChecksumWithFolders, ChecksumNotShown })
        EXPECT_NE(RequestConflictText(c, TableFormatKind::Table, true),
            RequestConflictText(c, TableFormatKind::Table, false));
}
