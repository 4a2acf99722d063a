/*
 * Feeds hand-built TLV records to the collectors and compares the layers, materials, geometry,
 * properties and definitions they gather. Small builders assemble the nested records, tree parses
 * them into nodes for the collect functions, and uv and scan_properties take the raw bytes
 * instead. Results go into a map or builder owned by the test, so several calls can add to the
 * same one. Many cases leave out or shorten one record to pin down what is then skipped, defaulted
 * or thrown.
 */
#include <gtest/gtest.h>

#include "test_bytes.h"
#include "collectors.h"

namespace velmora {
namespace {

using namespace velmora::test;

std::vector<TlvNode> tree(const Bytes& b) { return parse_tlv_recursive(b, 0, b.size()); }

// A DE05 record written out byte by byte: the tag, the length 1 in four little-endian bytes, then
// the value 5.
const Bytes kWrappedFive{0xDE, 0x05, 0x01, 0, 0, 0, 0x05};

// Without a name the 8D3C record is left out altogether, not written empty.
Bytes layer_entry(const Bytes& wrapper, const std::optional<std::string>& name) {
    Bytes body = rec("DC05", wrapper);
    if (name) body = cat({body, rec("8D3C", text(*name))});
    return rec("8C3C", body);
}

TEST(CollectLayers, WrappedIdAndNameMakeALayer) {
    FlatMap<std::int64_t, std::string> names;
    collect_layers(tree(rec("993A", layer_entry(kWrappedFive, "Walls"))), names);
    EXPECT_EQ(names, (FlatMap<std::int64_t, std::string>{{5, "Walls"}}));

    // One map takes all three calls, so a layer slipping through any of them fails the test: an
    // entry without a name, one with an empty id wrapper, and one outside a 993A table.
    FlatMap<std::int64_t, std::string> none;
    collect_layers(tree(rec("993A", layer_entry(kWrappedFive, std::nullopt))), none);
    collect_layers(tree(rec("993A", layer_entry({}, "Empty wrapper"))), none);
    collect_layers(tree(layer_entry(kWrappedFive, "No table")), none);
    EXPECT_TRUE(none.empty());
}

// The first table sits two records deep and the second at the top. Both use id 5 and the same map,
// so "B" replaces "A" across calls.
TEST(CollectLayers, NestedTablesAreFoundAndTheLaterNameStays) {
    FlatMap<std::int64_t, std::string> names;
    collect_layers(tree(rec("F401", rec("D007", rec("993A", layer_entry(kWrappedFive, "A"))))), names);
    collect_layers(tree(rec("993A", layer_entry(kWrappedFive, "B"))), names);
    EXPECT_EQ(names.at(5), "B");
}

// The id 3 is stored in two bytes inside DE05, and the name lies one level down in D007. The
// second C832 has a name but no id and adds nothing.
TEST(CollectMaterialIds, IdAndNameOrFolderKey) {
    FlatMap<std::int64_t, std::string> names;
    collect_material_ids(
        tree(rec("F401", cat({rec("C832", cat({rec("DC05", rec("DE05", le(3, 2))),
                                               rec("D007", rec("CC32", text("Brick")))})),
                              rec("C832", rec("CC32", text("no id")))}))),
        names);
    EXPECT_EQ(names, (FlatMap<std::int64_t, std::string>{{3, "Brick"}}));
}

// One edge use of a loop: the edge id in four bytes, the orientation in one. Passing nullopt drops
// that record, which makes the use incomplete.
Bytes use(std::optional<std::int64_t> edge, std::optional<std::int64_t> orientation) {
    Bytes flat;
    if (edge) flat = cat({flat, rec("A10F", le(static_cast<std::uint64_t>(*edge), 4))});
    if (orientation) flat = cat({flat, rec("A20F", le(static_cast<std::uint64_t>(*orientation), 1))});
    return rec("A00F", flat);
}

// Nests DD05, B136, B236 and 1027, then 1127 for the front or 1227 for the back, each holding 1327
// and 1527 with the numbers. Turning with_b236 off removes one link and puts 1027 directly into
// B136.
Bytes uv_block(std::optional<Bytes> front, std::optional<Bytes> back, bool with_b236 = true) {
    Bytes sets;
    if (front) sets = cat({sets, rec("1127", rec("1327", rec("1527", *front)))});
    if (back) sets = cat({sets, rec("1227", rec("1327", rec("1527", *back)))});
    Bytes chain = rec("1027", sets);
    if (with_b236) chain = rec("B236", chain);
    return rec("DD05", rec("B136", chain));
}

// Nine doubles, 72 bytes, make a complete set; the value at index 8 is 9.
const Bytes kNine = doubles({1, 2, 3, 4, 5, 6, 7, 8, 9});

// Three 9411 records give two loops: the use in the first has no orientation, so loops[0] comes
// from the second record and loops[1] from the third. The front material 4 is read from D107
// inside D007, the back material 5 from AF0D directly in the face.
TEST(CollectGeometry, FaceWithLoopsMaterialsUvAndHiddenFlag) {
    Bytes face = rec(
        "AC0D", cat({id_rec(10), rec("AD0D", doubles({0, 1, 0})),
                     rec("AE0D", cat({rec("9411", use(1, std::nullopt)),  // incomplete: no loop
                                      rec("9411", cat({use(1, 1), use(2, 0)})),
                                      rec("9411", use(3, 1))})),
                     rec("D007", cat({rec("D107", le(4, 1)), rec("DC05", uv_block(kNine, std::nullopt)),
                                      rec("D307", Bytes{0x03})})),
                     rec("AF0D", le(5, 1))}));
    GeometryBuilder g;
    collect_geometry(tree(face), g);
    ASSERT_EQ(g.faces.count(10), 1u);
    const RawFace& f = g.faces.at(10);
    // ASSERT ends the test here if the count is wrong; the lines below index loops and would
    // otherwise read past its end.
    ASSERT_EQ(f.loops.size(), 2u);
    EXPECT_EQ(f.loops[0].size(), 2u);
    EXPECT_EQ(f.loops[0][1].edge_id, 2);
    EXPECT_EQ(f.loops[0][1].orientation, 0);
    EXPECT_EQ(f.loops[1][0].edge_id, 3);
    EXPECT_EQ(f.normal, (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(f.front_material, 4);
    EXPECT_EQ(f.back_material, 5);
    ASSERT_TRUE(f.front_uv.has_value());
    EXPECT_EQ((*f.front_uv)[8], 9.0);
    EXPECT_FALSE(f.back_uv.has_value());
    EXPECT_TRUE(f.hidden);
    EXPECT_EQ(f.uv_flags, 0);
}

// An empty Bytes adds no record at all, while two doubles give 16 of the 24 bytes needed. Both
// fall back to (0, 0, 1), and the face is kept even though it has no loops.
TEST(CollectGeometry, FaceNormalDefaultsWhenMissingOrShort) {
    for (const Bytes& normal : {Bytes{}, rec("AD0D", doubles({1, 0}))}) {
        GeometryBuilder g;
        collect_geometry(tree(rec("AC0D", cat({id_rec(1), normal}))), g);
        EXPECT_EQ(g.faces.at(1).normal, (std::array<double, 3>{0, 0, 1}));
        EXPECT_TRUE(g.faces.at(1).loops.empty());
    }
}

// A missing B236 loses both sides, although the sets themselves are complete. A front set of eight
// doubles, 64 bytes instead of 72, loses only the front, and empty input gives no sides.
TEST(Uv, ChainBreaksAndShortSetsLeaveSidesAbsent) {
    UvSets no_b236 = uv(uv_block(kNine, kNine, false));
    EXPECT_FALSE(no_b236.front);
    EXPECT_FALSE(no_b236.back);
    UvSets short_front = uv(uv_block(doubles({1, 2, 3, 4, 5, 6, 7, 8}), kNine));
    EXPECT_FALSE(short_front.front);
    ASSERT_TRUE(short_front.back);
    EXPECT_EQ((*short_front.back)[0], 1.0);
    EXPECT_FALSE(uv({}).front);
}

// The second vertex is one byte short of three doubles and the third has no id, so only vertex 1
// remains.
TEST(CollectGeometry, VerticesNeedAnIdAndTwentyFourBytes) {
    GeometryBuilder g;
    collect_geometry(tree(cat({rec("C409", cat({id_rec(1), rec("C509", doubles({1, 2, 3}))})),
                               rec("C409", cat({id_rec(2), rec("C509", Bytes(23, 0))})),
                               rec("C409", rec("C509", doubles({4, 5, 6})))})),
                     g);
    ASSERT_EQ(g.vertices.size(), 1u);
    EXPECT_EQ(g.vertices.at(1), (std::array<double, 3>{1, 2, 3}));
}

// An empty BA0B record counts as a missing end, not as edge end 0, and the edge is kept. Of two
// D307 records the later replaces the earlier: combining 0x01 and 0x18 would give 0x19.
TEST(CollectGeometry, EdgesKeepMissingEndsEmptyAndTheLastFlagByte) {
    GeometryBuilder g;
    collect_geometry(
        tree(rec("F401", rec("B80B", cat({id_rec(7), rec("B90B", le(1, 2)), rec("BA0B", {}),
                                          rec("D007", cat({rec("D307", Bytes{0x01}),
                                                           rec("D307", Bytes{0x18})}))})))),
        g);
    ASSERT_EQ(g.edges.count(7), 1u);
    EXPECT_EQ(g.edges.at(7).first, 1);
    EXPECT_FALSE(g.edges.at(7).second);
    EXPECT_EQ(g.edge_flags.at(7), 0x18);
}

// The 104 transform bytes become 13 doubles, the 16 guid bytes become hex text, and layer 12 is
// kept as the string "12". Unlike vertices and definitions, an instance needs no field to be
// recorded.
TEST(CollectGeometry, InstanceFieldsAndAnEmptyInstanceIsStillAppended) {
    Bytes props = rec("DD05", cat({rec("B636", text("a")), rec("AD38", text("1"))}));
    Bytes inst = rec("6419", cat({rec("6519", text("door")), rec("6619", Bytes(104, 0)),
                                 rec("6719", le(9, 4)), rec("6819", Bytes(16, 0xAB)),
                                 rec("D007", cat({rec("D107", le(2, 1)), rec("D207", le(12, 1)),
                                                  rec("DC05", props), rec("D307", Bytes{1})}))}));
    Bytes model = cat({inst, rec("6419", {})});
    GeometryBuilder g;
    collect_geometry(tree(model), g);
    ASSERT_EQ(g.instances.size(), 2u);
    const RawInstance& a = g.instances[0];
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.name, "door");
    EXPECT_EQ(a.transform.size(), 13u);
    EXPECT_EQ(a.definition_id, 9);
    EXPECT_EQ(a.guid, hex(Bytes(16, 0xAB)));
    EXPECT_EQ(a.material_id, 2);
    EXPECT_EQ(a.layer, "12");
    EXPECT_EQ(a.properties.at("a"), "1");
    EXPECT_TRUE(a.hidden);
    EXPECT_TRUE(a.records.empty());  // the record copy is not kept (nothing reads it)
    const RawInstance& b = g.instances[1];
    // The offset is where the record starts in the parsed bytes: 0 for the first instance, the
    // first one's full length for the second.
    EXPECT_EQ(b.offset, static_cast<std::int64_t>(inst.size()));
    EXPECT_TRUE(b.guid.empty() && b.name.empty() && b.transform.empty() && b.layer.empty());
    EXPECT_FALSE(b.definition_id);
}

// A value uses up the waiting name: "1" goes to a, and "2" finds none and is dropped. Inside the
// nested records c replaces b, which never gets a value, and c still waits after they close, so
// "3" goes to it and "orphan" is dropped.
TEST(ScanProperties, AValueBelongsToTheNearestNameBeforeIt) {
    Bytes block = cat({rec("B636", text("a")), rec("AD38", text("1")), rec("AD38", text("2")),
                       rec("B036", cat({rec("B636", text("b")), rec("A438", rec("B636", text("c")))})),
                       rec("AD38", text("3")), rec("AD38", text("orphan"))});
    std::map<std::string, std::string> props;
    scan_properties(block, props);
    EXPECT_EQ(props, (std::map<std::string, std::string>{{"a", "1"}, {"c", "3"}}));
}

// Much the same sequence without nesting gives the same map, so depth plays no part in the
// pairing.
TEST(ScanProperties, FlatBlockOfTheDocumentedExample) {
    Bytes block = cat({rec("B636", text("a")), rec("AD38", text("1")), rec("AD38", text("2")),
                       rec("B636", text("b")), rec("B636", text("c")), rec("AD38", text("3"))});
    std::map<std::string, std::string> props;
    scan_properties(block, props);
    EXPECT_EQ(props, (std::map<std::string, std::string>{{"a", "1"}, {"c", "3"}}));
}

// At 100,000 levels, a scan using one stack frame per level could overflow the stack. Finding k
// also shows that the innermost block is reached.
TEST(ScanProperties, DeepNestingDoesNotRecurse) {
    Bytes block = cat({rec("B636", text("k")), rec("AD38", text("v"))});
    block = nest("B036", block, 100000);
    std::map<std::string, std::string> props;
    scan_properties(block, props);
    EXPECT_EQ(props.at("k"), "v");
}

// Definition 2 lies inside definition 1, yet both get entries of their own in the flat map. In the
// outer one, 8315 holding 2 sets kind_2, and 5D1B and 5E1B holding 1 and 0 give flag_1 true and
// flag_2 false. The definition without an id is left out, hence a size of 2.
TEST(CollectDefinitions, FieldsGeometryAndNestedDefinitions) {
    Bytes inner = rec("7C15", cat({id_rec(2), rec("7E15", text("inner")),
                                   rec("C409", cat({id_rec(5), rec("C509", doubles({1, 1, 1}))}))}));
    Bytes outer = rec(
        "7C15", cat({id_rec(1), rec("7D15", Bytes(16, 0x0F)), rec("7E15", text("outer")),
                     rec("8315", le(2, 1)),
                     rec("581B", cat({rec("5D1B", le(1, 1)), rec("5E1B", le(0, 1))})), inner}));
    FlatMap<std::int64_t, RawDefinition> defs;
    collect_definitions(tree(cat({outer, rec("7C15", rec("7E15", text("no id")))})), defs);
    ASSERT_EQ(defs.size(), 2u);
    const RawDefinition& o = defs.at(1);
    EXPECT_EQ(o.guid, "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F");
    EXPECT_EQ(o.name, "outer");
    EXPECT_TRUE(o.kind_2);
    EXPECT_TRUE(o.flag_1);
    EXPECT_FALSE(o.flag_2);
    EXPECT_EQ(o.geometry.vertices.count(5), 1u);  // nested geometry lands in the outer too
    EXPECT_EQ(defs.at(2).name, "inner");
    EXPECT_EQ(defs.at(2).geometry.vertices.count(5), 1u);
}

// Fifteen bytes instead of sixteen leave the guid empty but keep the definition.
TEST(CollectDefinitions, AGuidOfAnotherLengthIsPassedOver) {
    FlatMap<std::int64_t, RawDefinition> defs;
    collect_definitions(tree(rec("7C15", cat({id_rec(1), rec("7D15", Bytes(15, 1))}))), defs);
    EXPECT_EQ(defs.at(1).guid, "");
}

// Nine bytes do not fit a 64-bit integer; the collectors throw instead of cutting the value short.
TEST(Collectors, IntegersWiderThanEightBytesThrow) {
    GeometryBuilder g;
    EXPECT_THROW(collect_geometry(tree(rec("B80B", cat({id_rec(1), rec("B90B", Bytes(9, 1))}))), g),
                 std::overflow_error);
    FlatMap<std::int64_t, std::string> names;
    EXPECT_THROW(collect_layers(tree(rec("993A", layer_entry(Bytes(9, 1), "x"))), names),
                 std::overflow_error);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using namespace velmora::test;

// Wraps one vertex from the inside out, so ids rise outwards: 16 levels use 100 for the innermost
// definition and 115 for the outermost.
Bytes nested_definitions(int levels) {
    Bytes d = rec("C409", cat({id_rec(1), rec("C509", doubles({1, 2, 3}))}));
    for (int i = 0; i < levels; ++i) d = rec("7C15", cat({id_rec(100 + i), d}));
    return d;
}

// Checks both sides of the limit: 16 levels are collected in full, 17 throw.
TEST(CollectDefinitions, NestingIsCappedAtSixteenDefinitions) {
    FlatMap<std::int64_t, RawDefinition> defs;
    auto ok = parse_tlv_recursive(nested_definitions(16), 0, nested_definitions(16).size());
    collect_definitions(ok, defs);
    EXPECT_EQ(defs.size(), 16u);
    EXPECT_EQ(defs.at(115).geometry.vertices.size(), 1u);  // the outermost holds it too
    Bytes deep = nested_definitions(17);
    try {
        collect_definitions(parse_tlv_recursive(deep, 0, deep.size()), defs);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The text is compared because std::overflow_error, thrown for oversized integers, is also
        // a std::runtime_error and would land in the same catch. Rewording the message breaks this
        // test.
        EXPECT_STREQ(e.what(), "component definitions nested deeper than 16 levels");
    }
}

}  // namespace
}  // namespace velmora
