#include <QByteArray>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The tests pin the locale; each one that needs another sets it itself.
    qputenv("LC_ALL", QByteArray("en_US.UTF-8"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
