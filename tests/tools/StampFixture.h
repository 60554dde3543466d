#pragma once

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/EmbeddedConfig.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {

inline std::string DataFile(const std::string& name) { return std::string(HAULMARK_TEST_DATA_DIR) + "/" + name; }

// A copy of a small real program that prints its own resources.
inline std::string CopyOfProgram(const TempDir& dir, const std::string& name)
{
    return CopyExecutable(HAULMARK_RESOURCE_PRINTER, dir.File(name));
}

inline CommandResult Stamp(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{HAULMARK_STAMP_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapturing(argv);
}

// The whole purchase configuration of a copy, as the seller writes it.
inline std::string FullConfiguration()
{
    return "<ResourceData>"
           "<Resource ID=\"1\">Setup Tool.exe</Resource>"
           "<Resource ID=\"3\">SN-1234-5678</Resource>"
           "<Resource ID=\"6\">0A1B2C3D</Resource>"
           "<Resource ID=\"7\"><![CDATA[<License holder=\"Buyer\">full &amp; final</License>]]></Resource>"
           "<Resource ID=\"8\">" + std::string(714, 'Q') + "==</Resource>"
           "<Resource ID=\"9\">1,234,567</Resource>"
           "<Resource ID=\"11\">SetupTool-2.1.exe</Resource>"
           "<Resource ID=\"13\"><![CDATA[ ]]></Resource>"
           "<Resource ID=\"16\">6f1c2b1e-0d7a-4a43-9a55-3f7a1c0e9b21</Resource>"
           "<Resource ID=\"17\">2b7e1516-28ae-4d2a-abf7-158809cf4f3c</Resource>"
           "<Resource ID=\"20\">1</Resource>"
           "<Resource ID=\"21\">9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f</Resource>"
           "<Resource ID=\"22\">https://txn.example/service/txn.aspx</Resource>"
           "<Resource ID=\"26\">help@retail.example</Resource>"
           "<Resource ID=\"27\">+1 555 0100</Resource>"
           "<Resource ID=\"28\">Retail &amp; Sons</Resource>"
           "<Resource ID=\"31\">7d1e2f3a-4b5c-4d6e-8f9a-0b1c2d3e4f5a</Resource>"
           "</ResourceData>";
}

// Writes config (and the banner and icon fixtures) into a fresh program copy.
inline std::string StampedProgram(const TempDir& dir, const std::string& name, const std::string& config,
                                  bool withImages = true)
{
    const std::string program = CopyOfProgram(dir, name);
    WriteFileBytes(dir.File(name + ".xml"), config);
    // The tool is native: under Wine it is given the files' Unix paths.
    std::vector<std::string> args{"write", NativePath(program), NativePath(dir.File(name + ".xml"))};
    if (withImages) {
        args.insert(args.end(), {"--bitmap", "5=" + NativePath(DataFile("banner.bmp"))});
        args.insert(args.end(), {"--icon-group", "1=" + NativePath(DataFile("icon.ico"))});
    }
    const CommandResult result = Stamp(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return program;
}

// The product carries the own program's banner, icon group 1 and the icon
// images it lists, byte for byte.
inline void ExpectSameImages(const std::string& own, const std::string& product)
{
    ResourceModule ownModule, productModule;
    ASSERT_TRUE(ownModule.OpenFileAsData(own));
    ASSERT_TRUE(productModule.OpenFileAsData(product));
    for (const auto& [type, id] : std::vector<std::pair<uint32_t, uint32_t>>{
             {kRtBitmap, 5}, {kRtGroupIcon, 1}, {kRtIcon, 1}, {kRtIcon, 2}}) {
        std::string expected, stamped;
        ASSERT_TRUE(ownModule.ReadRaw(type, id, expected)) << type << "/" << id;
        ASSERT_TRUE(productModule.ReadRaw(type, id, stamped)) << type << "/" << id;
        EXPECT_EQ(stamped, expected);
    }
}

}  // namespace haulmark::test
