#include <gmock/gmock.h>

#include "platform/config/ConfigAdapter.h"
#include "platform/config/Setting.h"
#include "support/TempRoot.h"

namespace {

using Nerbsm::Testing::TempRoot;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

TEST(ConfigAdapter, ValuesAndOrderSurviveAFlushInAnyEncoding)
{
    const ConfigAdapter::Params values{
        {"empty", ""}, {"blanks", "  "}, {"lines", "a\r\n\tb\n"}, {"markup", "<a b=\"c\">&amp;'"}, {"wide", "é网🔒"}};
    for (const std::string encoding : {"utf-8", "GBK", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        const TempRoot root;
        const auto file = root.write("a.xml", "<?xml version='1.0' encoding='" + encoding + "'?><x name='top'/>");
        ConfigAdapter writer;
        ASSERT_EQ(writer.init(file), 0);
        ASSERT_EQ(writer.setSysParamGroup("top/", "list", "list"), 0);
        ASSERT_EQ(writer.addSysGroupParamList("top/list", "entry", "z", values), 0);
        ASSERT_EQ(writer.addSysGroupParamList("top/list", "entry", "a", {}), 0);
        ASSERT_EQ(writer.flush(), 0);

        ConfigAdapter reader;
        ConfigAdapter::Params read;
        std::vector<std::string> names;
        ASSERT_EQ(reader.init(file), 0);
        EXPECT_EQ(reader.getSysParamGroups("/top/list/", names), 0);
        EXPECT_EQ(reader.getAllSysParam("top/list/z", read), 0);
        EXPECT_THAT(names, ElementsAre("z", "a"));
        EXPECT_EQ(read, values);
        EXPECT_EQ(root.read("a.xml").find("网") != std::string::npos, encoding == "utf-8");
    }
}

TEST(ConfigAdapter, TellsWhatIsMissing)
{
    const TempRoot root;
    ConfigAdapter file;
    std::string value = "untouched";
    EXPECT_EQ(file.init(root.path() / "none.xml"), ConfigAdapter::kNoFile);
    ASSERT_EQ(file.init(root.write("a.xml", "<x name='top'><g name='empty'/></x>")), 0);
    EXPECT_EQ(file.getSysParam("top/empty", "key", value), ConfigAdapter::kNoKey);
    EXPECT_EQ(file.getSysParam("top/other", "key", value), ConfigAdapter::kNoGroup);
    EXPECT_EQ(file.getSysParam("empty", "key", value), ConfigAdapter::kNoGroup);
    EXPECT_EQ(value, "untouched");
}

TEST(ConfigAdapter, ModifiesOnlyAKeyThatIsThere)
{
    const TempRoot root;
    ConfigAdapter file;
    ASSERT_EQ(file.init(root.write("a.xml", "<x name='top'><g name='empty'/></x>")), 0);

    EXPECT_EQ(file.modifySysParam("top/empty", "key", "1"), ConfigAdapter::kNoKey);
    EXPECT_FALSE(file.isSysParamPresent("top/empty/key"));
    ASSERT_EQ(file.insertSysParam("top/empty", "key", "1"), ConfigAdapter::kDone);
    EXPECT_TRUE(file.isSysParamPresent("top/empty/key"));
    EXPECT_FALSE(file.isSysParamPresent("top/key"));

    EXPECT_EQ(file.modifySysParam("top/empty", "key", "2"), ConfigAdapter::kDone);
    std::string value;
    ASSERT_EQ(file.getSysParam("top/empty", "key", value), ConfigAdapter::kDone);
    EXPECT_EQ(value, "2");
}

TEST(ConfigAdapter, RefusesMalformedAndEntityLadenFilesAndSaysWhere)
{
    const TempRoot root;
    const std::pair<const char*, const char*> cases[] = {
        {"", "it has no root element"},
        {"text", "it holds text outside its root element"},
        {"<x name='a'>", "line 1: start-end tags mismatch"},
        {"<x/><y/>", "it has 2 root elements, and must have one"},
        {"<x/>tail", "it holds text outside its root element"},
        {"<x>\n<y>\n</x></y>", "line 3: start-end tags mismatch"},
        {"<?xml version='1.0' encoding='no-such-set'?><x/>", "it is not written in its declared encoding no-such-set"},
        {"<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x name='&e;'/>", "it has a document type"},
    };
    for (const auto& [text, fault] : cases) {
        ConfigAdapter file;
        EXPECT_EQ(file.init(root.write("a.xml", text)), ConfigAdapter::kMalformed) << text;
        EXPECT_EQ(file.fault(), fault) << text;
    }
    ConfigAdapter file;
    EXPECT_EQ(file.init(root.path() / "missing.xml"), ConfigAdapter::kNoFile);
    EXPECT_EQ(file.fault(), "it does not exist");
    EXPECT_EQ(file.init(root.write("a.xml", "<x/>")), ConfigAdapter::kDone);
    EXPECT_EQ(file.fault(), "");
}

TEST(Setting, FollowsItsFileAndKeepsItsComments)
{
    const TempRoot root;
    root.write("etc/conf/settings.xml", R"(<config name="nerb"><!-- why -->
        <group name="rules"><group name="one"><param name="A" value="2"/><param name="A" value="1"/></group></group>
        </config>)");
    const auto& settings = Setting::instance();
    std::int32_t number = 7;
    EXPECT_NE(settings->getParamValue("/nerb/new/N", number), 0);
    EXPECT_EQ(number, 7);

    ASSERT_EQ(settings->setParam("/nerb/new/N", "42"), 0);
    EXPECT_EQ(settings->getParamValue("/nerb/new/N", number), 0);
    EXPECT_EQ(number, 42);
    EXPECT_THAT(root.read("etc/conf/settings.xml"), HasSubstr("<!-- why -->"));

    std::vector<SimGroup> groups;
    ASSERT_EQ(settings->GetInfoByCritia("name  like '%/rules/%'", groups), 0);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_THAT(groups[0].params, ElementsAre(Pair("A", "2"), Pair("A", "1")));
    EXPECT_EQ(settings->GetInfoByCritia("name like '/nerb/none/%'", groups), 0);
    EXPECT_TRUE(groups.empty());
}

} // namespace
