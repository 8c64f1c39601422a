// Runs the console tests inside one QApplication on the offscreen platform,
// with the settings store and the port folder in temporary folders, so no
// test sees the user's settings or the machine's serial devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

namespace {
std::string makeTempDir(const char* tag) {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(t.data())) return {};
    return t;
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    const std::string config = makeTempDir("thermodesk-config");
    const std::string ports = makeTempDir("thermodesk-noports");
    if (config.empty() || ports.empty()) return 2;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("THERMODESK_PORTS")) setenv("THERMODESK_PORTS", ports.c_str(), 1);

    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    std::filesystem::remove_all(ports, ec);
    return rc;
}
