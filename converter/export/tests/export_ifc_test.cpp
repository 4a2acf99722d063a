/*
 * Checks the IFC writer mostly on text built in memory, with a fixed time and counted ids so that
 * the output is repeatable. Expected text is compared whole, or one numbered record at a time. An
 * empty scene already takes records 1 to 22 and ids G01 to G07, so the first element's geometry
 * starts at record 23 and its own id is G08. Adding a record to the fixed part therefore shifts
 * the numbers used throughout these tests. Id generation and writing to disk are covered
 * separately at the end.
 */
#include "velmora/export_ifc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>

#include "ifc_text.h"
#include "sample_scenes.h"
#include "scratch.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ifc_detail::build_ifc;
using ifc_detail::sanitize_name;
using samples::box;
using samples::colour;
using samples::quad;
using samples::triangle;

constexpr std::int64_t kSeconds = 1797464405;  // 2026-12-16T23:40:05 UTC

// GlobalIds G01, G02, ... so whole files can be compared.
std::string build(const Scene& s, double scale = 1.0, const std::string& schema = "") {
    // The counter lives in this call and the lambda holds it by reference, so numbering continues
    // within one build and starts again at G01 in the next. The ninth id is G09 and the tenth G10.
    int n = 0;
    return build_ifc(s, scale, schema, kSeconds, [&n] {
        ++n;
        return std::string(n < 10 ? "G0" : "G") + std::to_string(n);
    });
}

// The part that does not depend on primitives. kSeconds shows up twice, as text in FILE_NAME and
// as a number in record 5, so the three must be changed together.
const std::string kHead =
    "ISO-10303-21;\r\n"
    "HEADER;\r\n"
    "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\r\n"
    "FILE_NAME('model.ifc','2026-12-16T23:40:05',('Velmora Author'),('Velmora Organization'),"
    "'Velmora IFC Exporter','Velmora','');\r\n"
    "FILE_SCHEMA(('IFC4'));\r\n"
    "ENDSEC;\r\n"
    "DATA;\r\n"
    "#1=IFCPERSON($,$,'Velmora User',$,$,$,$,$);\r\n"
    "#2=IFCORGANIZATION($,'Velmora',$,$,$);\r\n"
    "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\r\n"
    "#4=IFCAPPLICATION(#2,'0.3.1','Velmora Exporter','Velmora');\r\n"
    "#5=IFCOWNERHISTORY(#3,#4,.READWRITE.,$,$,$,$,1797464405);\r\n"
    "#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\r\n"
    "#7=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\r\n"
    "#8=IFCSIUNIT(*,.STERADIANUNIT.,$,.STERADIAN.);\r\n"
    "#9=IFCUNITASSIGNMENT((#6,#7,#8));\r\n"
    "#10=IFCCARTESIANPOINT((0.0,0.0,0.0));\r\n"
    "#11=IFCAXIS2PLACEMENT3D(#10,$,$);\r\n"
    "#12=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.0E-5,#11,$);\r\n"
    "#13=IFCPROJECT('G01',#5,'Velmora Project',$,$,$,$,(#12),#9);\r\n"
    "#14=IFCLOCALPLACEMENT($,#11);\r\n"
    "#15=IFCSITE('G02',#5,'Site',$,$,#14,$,$,.ELEMENT.,$,$,$,$,$);\r\n"
    "#16=IFCLOCALPLACEMENT(#14,#11);\r\n"
    "#17=IFCBUILDING('G03',#5,'Building',$,$,#16,$,$,.ELEMENT.,$,$,$);\r\n"
    "#18=IFCLOCALPLACEMENT(#16,#11);\r\n"
    "#19=IFCBUILDINGSTOREY('G04',#5,'Level 0',$,$,#18,$,$,.ELEMENT.,0.0);\r\n"
    "#20=IFCRELAGGREGATES('G05',#5,$,$,#13,(#15));\r\n"
    "#21=IFCRELAGGREGATES('G06',#5,$,$,#15,(#17));\r\n"
    "#22=IFCRELAGGREGATES('G07',#5,$,$,#17,(#19));\r\n";
const std::string kTail = "ENDSEC;\r\nEND-ISO-10303-21;\r\n";

// The text of record #n, without its number and the line end.
std::string record(const std::string& text, int n) {
    // The line end in front ties the match to the start of a record, and the equals sign keeps a
    // search for 3 from stopping at #33. References such as (#24) do not match either.
    const std::string tag = "\r\n#" + std::to_string(n) + "=";
    const std::size_t at = text.find(tag);
    // A marker rather than an empty string, so a failed comparison shows that the record was
    // absent.
    if (at == std::string::npos) return "<none>";
    const std::size_t begin = at + tag.size();
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

TEST(IfcText, EmptySceneIsTheHeaderAndFixedRecordsOnly) {
    // With no elements there is nothing to list, so the layer and containment records are missing
    // as well.
    EXPECT_EQ(build(Scene{}), kHead + kTail);
}

TEST(IfcText, OneRedWallGivesTheExactRecords23To35) {
    Scene s;
    s.materials = {colour(1, 0, 0, 1)};
    s.primitives = {triangle("Wall A")};
    // Records 23 and 24 hold the geometry, 25 to 29 the style, 30 to 33 the shape, placement and
    // wall, and 34 and 35 the layer and storey membership. The third point reads (0,0,1) because
    // the sample's (0,1,0) is turned to Z up, and triangle corners count from 1. Opacity 1 is
    // written as transparency 0.
    EXPECT_EQ(build(s), kHead +
                            "#23=IFCCARTESIANPOINTLIST3D(((0.000000,0.000000,0.000000),"
                            "(1.000000,0.000000,0.000000),(0.000000,0.000000,1.000000)));\r\n"
                            "#24=IFCTRIANGULATEDFACESET(#23,$,.F.,((1,2,3)),$);\r\n"
                            "#25=IFCCOLOURRGB($, 1.0000,0.0000,0.0000);\r\n"
                            "#26=IFCSURFACESTYLERENDERING(#25,0.0000,$,$,$,$,$,$,.FLAT.);\r\n"
                            "#27=IFCSURFACESTYLE('Wall A_Material',.BOTH.,(#26));\r\n"
                            "#28=IFCPRESENTATIONSTYLEASSIGNMENT((#27));\r\n"
                            "#29=IFCSTYLEDITEM(#24,(#28),$);\r\n"
                            "#30=IFCSHAPEREPRESENTATION(#12,'Body','Tessellation',(#24));\r\n"
                            "#31=IFCPRODUCTDEFINITIONSHAPE($,$,(#30));\r\n"
                            "#32=IFCLOCALPLACEMENT(#18,#11);\r\n"
                            "#33=IFCWALL('G08',#5,'Wall A',$,$,#32,#31,$,$);\r\n"
                            "#34=IFCPRESENTATIONLAYERASSIGNMENT('Layer0',$,(#24),$);\r\n"
                            "#35=IFCRELCONTAINEDINSPATIALSTRUCTURE('G09',#5,$,$,(#33),#19);\r\n" +
                            kTail);
}

TEST(IfcText, SecondPrimitiveOfTheSameColourReusesTheFirstStyle) {
    Scene s;
    // Two separate materials with equal colour values, so the reuse cannot come from a shared
    // material index.
    s.materials = {colour(1, 0, 0, 1), colour(1, 0, 0, 1, true)};
    s.primitives = {triangle("Wall A", 0), triangle("Wall B", 1)};
    const std::string text = build(s);
    // The first element fills records 23 to 33. The second needs seven, 34 to 40, instead of
    // eleven, because the colour, rendering, style and assignment records 25 to 28 are not
    // repeated.
    EXPECT_EQ(record(text, 34),
              "IFCCARTESIANPOINTLIST3D(((0.000000,0.000000,0.000000),"
              "(1.000000,0.000000,0.000000),(0.000000,0.000000,1.000000)));");
    // Each face set still gets its own styled item; just the link to assignment 28 is shared.
    EXPECT_EQ(record(text, 36), "IFCSTYLEDITEM(#35,(#28),$);");
    EXPECT_EQ(record(text, 40), "IFCWALL('G09',#5,'Wall B',$,$,#39,#38,$,$);");
    EXPECT_EQ(record(text, 41), "IFCPRESENTATIONLAYERASSIGNMENT('Layer0',$,(#24,#35),$);");
    EXPECT_EQ(record(text, 42), "IFCRELCONTAINEDINSPATIALSTRUCTURE('G10',#5,$,$,(#33,#40),#19);");
}

TEST(IfcText, ColourComesFromTheMaterialLimitedToTheUnitRange) {
    // An empty material list gives an opaque grey. Out-of-range values are limited, so -1 becomes
    // 0 and 2 becomes 1, while the NaN blue ends up as 1. Transparency is one minus the limited
    // opacity: 0.25 gives 0.7500, and 1.7 counts as 1 and gives 0.0000. Components are rounded to
    // four decimals, so 0.12345 reads 0.1235.
    const struct {
        std::vector<GltfMaterial> materials;
        const char* rgb;
        const char* transparency;
    } cases[] = {
        {{}, "0.8000,0.8000,0.8000", "0.0000"},
        {{colour(0.5, 0.25, 1, 0.25)}, "0.5000,0.2500,1.0000", "0.7500"},
        {{colour(-1, 2, std::numeric_limits<double>::quiet_NaN(), 1.7)},
         "0.0000,1.0000,1.0000",
         "0.0000"},
        {{colour(0.12345, 0, 0, 0)}, "0.1235,0.0000,0.0000", "1.0000"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.materials = c.materials;
        s.primitives = {triangle("t")};
        const std::string text = build(s);
        EXPECT_EQ(record(text, 25), std::string("IFCCOLOURRGB($, ") + c.rgb + ");");
        EXPECT_EQ(record(text, 26), std::string("IFCSURFACESTYLERENDERING(#25,") + c.transparency +
                                        ",$,$,$,$,$,$,.FLAT.);");
    }
}

TEST(IfcText, PositionsTurnZUpAndScale) {
    Scene s;
    GlbPrimitive p = triangle("t");
    // Three different values in the first vertex expose a swapped axis or a lost minus sign. The
    // zero vertices matter too: turning the axes negates their z, yet the text must read 0.000000
    // without a sign.
    p.positions = {1, 2, 3, 0, 0, 0, 0, 0, 0};
    s.primitives = {p};
    // glTF (x, y, z) is (x, -z, y) with Z up.
    EXPECT_EQ(record(build(s, 1000.0), 23),
              "IFCCARTESIANPOINTLIST3D(((1000.000000,-3000.000000,2000.000000),"
              "(0.000000,0.000000,0.000000),(0.000000,0.000000,0.000000)));");
    // The expected prefix is exactly 59 characters long. It covers the whole first point and stops
    // inside the second.
    EXPECT_EQ(record(build(s, 1.0), 23).substr(0, 59),
              "IFCCARTESIANPOINTLIST3D(((1.000000,-3.000000,2.000000),(0.0");
}

TEST(IfcText, OnlyClosedSurfacesAreMarkedClosed) {
    Scene s;
    GlbPrimitive holed = box("b", {0, 0, 0}, {1, 1, 1});
    // Dropping three indices removes the last triangle, which leaves edges that belong to one
    // triangle alone.
    holed.indices.resize(holed.indices.size() - 3);
    GlbPrimitive flipped = box("c", {0, 0, 0}, {1, 1, 1});
    // Swapping two corners reverses the winding, so neighbouring triangles run along their shared
    // edges in the same direction. No edge is missing, which shows that closedness depends on
    // orientation as well as on edge counts.
    std::swap(flipped.indices[0], flipped.indices[1]);  // one triangle against the others
    s.primitives = {box("a", {0, 0, 0}, {1, 2, 3}), quad("q", 0), holed, flipped};
    const std::string text = build(s);
    // Captures the flag that follows the point list reference. Matches come in file order, so the
    // flags line up with the primitives: box, quad, holed, flipped.
    const std::regex face_set("IFCTRIANGULATEDFACESET\\(#\\d+,\\$,(\\.[TF]\\.),");
    std::vector<std::string> flags;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), face_set);
         it != std::sregex_iterator(); ++it)
        flags.push_back((*it)[1]);
    EXPECT_EQ(flags, (std::vector<std::string>{".T.", ".F.", ".F.", ".F."}));
}

TEST(IfcText, ElementsAreClassifiedByTheirNames) {
    // Keywords match anywhere in the name and in either case, so "Outdoor bench" is a door. Where
    // two keywords occur, a fixed precedence decides, not their position: floor goes before beam,
    // and wall before window. The tail differs because each entity has its own number of closing
    // attributes.
    const struct {
        const char* name;
        const char* entity;
        const char* tail;
    } cases[] = {
        {"Outdoor bench", "IFCDOOR", "$,$,$,$,$,$);"},
        {"Floor beam", "IFCSLAB", "$,$);"},
        {"Drywall window", "IFCWALL", "$,$);"},
        {"Bay WINDOW", "IFCWINDOW", "$,$,$,$,$,$);"},
        {"Pillar", "IFCCOLUMN", "$,$);"},
        {"Joist 2", "IFCBEAM", "$,$);"},
        {"Roof", "IFCROOF", "$,$);"},
        {"Chair", "IFCBUILDINGELEMENTPROXY", "$,.NOTDEFINED.);"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.primitives = {triangle(c.name)};
        // Record 33 is the element itself: a lone primitive without metadata adds nothing between
        // its placement, 32, and this record.
        EXPECT_EQ(record(build(s), 33),
                  std::string(c.entity) + "('G08',#5,'" + c.name + "',$,$,#32,#31," + c.tail)
            << c.name;
    }
    // The pair holds the upper-case record keyword first and the mixed-case class name second.
    EXPECT_EQ(classify_element("Outdoor bench"),
              std::make_pair(std::string("IFCDOOR"), std::string("IfcDoor")));
    EXPECT_EQ(classify_element("x").second, "IfcBuildingElementProxy");
}

TEST(IfcText, NamesAreSafeInsideStepStrings) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"O'Brien", "O''Brien"},
        {"   ", "Unnamed"},
        {"", "Unnamed"},
        {"\t a\\b \r\n", "a\\\\b"},
        {"line\nbreak\x01", "line break"},
        {"caf\xc3\xa9 cr\xc3\xa8me", "caf\\X2\\00E9\\X0\\ cr\\X2\\00E8\\X0\\me"},
        {"\xe2\x82\xac\xc3\xa9", "\\X2\\20AC00E9\\X0\\"},
        {"\xf0\x9f\x98\x80", "\\X2\\D83DDE00\\X0\\"},
        {"bad\xff", "bad\\X2\\FFFD\\X0\\"},
        {"\xc3", "\\X2\\FFFD\\X0\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_name(c.in), c.out) << c.in;

    Scene s;
    s.primitives = {triangle("")};
    const std::string text = build(s);
    // The suffix is added after the name is cleaned, so an empty name gives Unnamed_Material and
    // not _Material.
    EXPECT_EQ(record(text, 27), "IFCSURFACESTYLE('Unnamed_Material',.BOTH.,(#26));");
}

TEST(IfcText, MeshMetadataGivesTheLayerAndAPropertySet) {
    Scene s;
    // Metadata is looked up by primitive name. "Plain" has no entry and falls back to Layer0, and
    // its material index 5 lies past the empty list, so it gets the same default grey as the
    // first.
    s.primitives = {triangle("Door 1"), triangle("Plain", 5)};
    MeshMetadata m;
    m.layer = "Walls";
    m.properties = {{"Fire", "EI30"}, {"Note", ""}};
    s.mesh_index["Door 1"] = m;
    const std::string text = build(s);
    EXPECT_EQ(record(text, 34), "IFCPROPERTYSINGLEVALUE('Fire',$,IFCTEXT('EI30'),$);");
    // Property values pass through the same cleaning as names, so an empty value is written as
    // Unnamed.
    EXPECT_EQ(record(text, 35), "IFCPROPERTYSINGLEVALUE('Note',$,IFCTEXT('Unnamed'),$);");
    EXPECT_EQ(record(text, 36), "IFCPROPERTYSET('G09',#5,'Pset_CustomProperties',$,(#34,#35));");
    EXPECT_EQ(record(text, 37), "IFCRELDEFINESBYPROPERTIES('G10',#5,$,$,(#33),#36);");
    // The second element (38 to 44) shares the grey style; layers follow in byte order.
    EXPECT_EQ(record(text, 40), "IFCSTYLEDITEM(#39,(#28),$);");
    EXPECT_EQ(record(text, 45), "IFCPRESENTATIONLAYERASSIGNMENT('Layer0',$,(#39),$);");
    EXPECT_EQ(record(text, 46), "IFCPRESENTATIONLAYERASSIGNMENT('Walls',$,(#24),$);");
    // G11 went to the second element in record 44, which is why the containment record carries
    // G12.
    EXPECT_EQ(record(text, 47), "IFCRELCONTAINEDINSPATIALSTRUCTURE('G12',#5,$,$,(#33,#44),#19);");
}

TEST(IfcText, PrimitivesWithTooFewValuesWriteNothing) {
    Scene s;
    GlbPrimitive few_positions = triangle("a");
    // Two floats do not make one vertex. The indices stay a full triangle, so the skip must happen
    // before the index check, which would otherwise refuse index 0 against zero vertices.
    few_positions.positions.resize(2);
    few_positions.indices = {0, 0, 0};
    GlbPrimitive few_indices = triangle("b");
    few_indices.indices.resize(2);
    s.primitives = {few_positions, few_indices};
    EXPECT_EQ(build(s), kHead + kTail);
}

TEST(IfcText, SchemaOtherThanIfc4IsRefused) {
    Scene s;
    // The schema name is compared without regard to case, and the empty string used by the other
    // tests selects IFC4 as well.
    EXPECT_EQ(build(s, 1.0, "ifc4"), kHead + kTail);
    try {
        build(s, 1.0, "ifc2x3");
        // Reached if build returns normally; without it a missing exception would let the test
        // pass.
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "IFC export writes IFC4 records only; schema \"ifc2x3\" is not supported");
    }
}

TEST(IfcText, BadIndicesAndNonFiniteCoordinatesAreRefused) {
    Scene s;
    s.primitives = {triangle("a"), triangle("b")};
    // With three vertices the highest valid index is 2, so 3 is the first value out of range.
    s.primitives[1].indices[1] = 3;
    EXPECT_THROW(build(s), std::invalid_argument);
    s.primitives = {triangle("a")};
    // The input coordinates are finite here, but 1 times infinity is not, and 0 times infinity is
    // NaN. The check therefore has to look at the scaled values.
    EXPECT_THROW(build(s, std::numeric_limits<double>::infinity()), std::invalid_argument);
    s.primitives[0].positions[0] = std::numeric_limits<float>::quiet_NaN();
    try {
        build(s);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(
            e.what(),
            "primitive 0: vertex 0 has a coordinate that is not a finite number after scaling");
    }
}

// Twenty-two digits of six bits hold 132 bits, four more than a 128-bit id needs. The first digit
// thus carries two bits and can be only 0, 1, 2 or 3.
TEST(IfcGuid, IdsAre22AlphabetCharactersWithATwoBitFirstDigitAndDiffer) {
    std::set<std::string> seen;
    std::set<char> first;
    for (int k = 0; k < 2000; ++k) {
        const std::string id = generate_ifc_guid();
        // Fatal assertion, because the first character is read below.
        ASSERT_EQ(id.size(), 22u);
        for (char c : id) ASSERT_NE(IFC_BASE64.find(c), std::string_view::npos) << id;
        ASSERT_NE(std::string_view("0123").find(id[0]), std::string_view::npos) << id;
        first.insert(id[0]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // Over 2000 random ids, the four possible first digits should all turn up; fewer would mean
    // that the leading bits are stuck.
    EXPECT_EQ(first.size(), 4u);
}

TEST(IfcExport, WritesIntoAFolderItCreatesAndKeepsCrLf) {
    const fs::path dir = scratch::fresh_path("ifc_export");
    Scene s = samples::building();
    export_ifc(s, dir / "a" / "b.ifc", 1000.0, "");
    // Binary mode keeps the carriage returns, which a text-mode read on Windows would drop.
    std::ifstream in(dir / "a" / "b.ifc", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.rfind("ISO-10303-21;\r\nHEADER;\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - kTail.size()), kTail);
    EXPECT_NE(text.find("IFCWALL("), std::string::npos);

    // A folder under the target name makes opening fail without depending on file permissions.
    fs::create_directories(dir / "taken.ifc");
    try {
        export_ifc(s, dir / "taken.ifc", 1000.0, "");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 tests for a prefix, so text after the path, such as
        // a system reason, may vary.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Failed to open file for writing: " + (dir / "taken.ifc").string(), 0),
                  0u);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
