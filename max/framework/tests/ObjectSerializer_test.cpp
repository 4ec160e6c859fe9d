/*
 * Checks the binary format that saves a graph of referenced objects, by writing it, comparing
 * bytes and loading it back. A chunk is a two-byte id, a four-byte length that counts itself and
 * the payload, and the payload, which may hold further chunks. Objects are numbered as they are
 * met, so a repeated reference costs only a chunk with the earlier number; reader and writer must
 * therefore count alike, even for objects the reader skips. A broken layout has to end the load
 * with one message box, and the boxes are shared state that the fixture clears.
 */
#include "max/framework/ObjectSerializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "max/framework/tests/SerializerFixtures.h"
#include "platform/maxsdk/sdk/BitmapTex.h"
#include "platform/maxsdk/sdk/DerivedObject.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

using namespace serializertest;

// The 10 bytes of an object chunk that names an earlier object.
Bytes IndexChunk(int32_t index)
{
    // Id 2, then length 8: four bytes for the length itself and four for the index, which is
    // copied over the zeros at byte 6.
    Bytes chunk = {2, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&chunk[6], &index, 4);
    return chunk;
}

bool Contains(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// A modifier that saves a value, and a base object, for the stack test.
class Bend : public Modifier {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 3); }
    IOResult Save(ISave* save) override
    {
        ULONG written = 0;
        save->BeginChunk(0x10);
        save->Write(&angle, sizeof angle, &written);
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        ULONG read = 0;
        while (load->OpenChunk() == IO_OK) {
            load->Read(&angle, sizeof angle, &read);
            load->CloseChunk();
        }
        return IO_OK;
    }
    int32_t angle = 0;
};

class Block : public Object {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 4); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

template <class T>
class PartDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    // A void* carries no type, so the cast to Animatable* comes first: the address handed out is
    // that of the Animatable part, wherever it lies in T.
    void* Create(int) override { return static_cast<Animatable*>(new T); }
    const wchar_t* ClassName() override { return L"part"; }
    SClass_ID SuperClassID() override { return T().SuperClassID(); }
    Class_ID ClassID() override { return T().ClassID(); }
    const wchar_t* Category() override { return L""; }
};

// The descriptors are static because the directory is given their addresses. The initialiser of
// the static flag, a comma expression that ends in true, runs both AddClass calls on the first
// call of this function only.
void RegisterStackParts()
{
    static PartDesc<Bend> bend;
    static PartDesc<Block> block;
    static const bool done = (GetCOREInterface()->GetClassDirectory().AddClass(&bend),
                              GetCOREInterface()->GetClassDirectory().AddClass(&block), true);
    (void)done;
}

class ObjectSerializerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterClasses();
        MessageBoxes::Clear();
    }
    void TearDown() override { MessageBoxes::Clear(); }
};

TEST_F(ObjectSerializerTest, ASharedMapIsWrittenOnceAndLoadsShared)
{
    // The holder lives on the stack and the map on the heap: dropping the last reference to the
    // map deletes it.
    TestMap holder, *map = new TestMap;
    map->value = 42;
    holder.ReplaceReference(0, map);
    holder.ReplaceReference(1, map);
    const Bytes bytes = Saved(nullptr, [&](auto& save) { save.SaveObject(&holder, false); });
    // The holder is object 0, the map object 1; the second reference ends
    // the file's two open chunks.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_TRUE(std::equal(bytes.end() - 10, bytes.end(), IndexChunk(1).begin()));

    Loaded(bytes, nullptr, [&](auto& load) {
        ReferenceTarget* loaded = load.LoadObject(nullptr);
        ASSERT_NE(loaded, nullptr);
        auto* copy = static_cast<TestMap*>(loaded);
        ASSERT_NE(copy->refs[0], nullptr);
        EXPECT_EQ(copy->refs[0], copy->refs[1]);
        EXPECT_EQ(static_cast<TestMap*>(copy->refs[0])->value, 42);
        EXPECT_FALSE(load.Failed());
        copy->ReplaceReference(0, nullptr);
        copy->ReplaceReference(1, nullptr);
        delete copy;
    });
    holder.ReplaceReference(0, nullptr);
    holder.ReplaceReference(1, nullptr);
}

TEST_F(ObjectSerializerTest, AReferenceBackToTheRootIsIndexZero)
{
    TestMap root, map;
    map.ReplaceReference(0, &root);
    // The root handed to Saved already holds number 0, so the reference to it becomes an index
    // chunk.
    const Bytes bytes = Saved(&root, [&](auto& save) { save.SaveObject(&map, false); });
    EXPECT_TRUE(Contains(bytes, IndexChunk(0)));
    // The false keeps the old target from being deleted, as root is on the stack.
    map.ReplaceReference(0, nullptr, false);

    TestMap otherRoot, target;
    // Number 0 means whatever root the loader is given, so the reference moves from root to
    // otherRoot.
    Loaded(bytes, &otherRoot, [&](auto& load) { EXPECT_EQ(load.LoadObject(&target), &target); });
    EXPECT_EQ(target.refs[0], &otherRoot);
    target.ReplaceReference(0, nullptr, false);
}

TEST_F(ObjectSerializerTest, ABitmapTextureLoadsAsNullAndLaterObjectsKeepTheirIndices)
{
    // The numbers go holder 0, bitmap 1, map 2. If the loader did not count the bitmap it leaves
    // out, the chunk for the third slot, which names 2, would not find the map.
    TestMap holder(3), *bitmap = new TestMap(0, kBitmapClass), *map = new TestMap(0);
    map->value = 7;
    holder.ReplaceReference(0, bitmap);
    holder.ReplaceReference(1, map);
    holder.ReplaceReference(2, map);
    const Bytes bytes = Saved(nullptr, [&](auto& save) { save.SaveObject(&holder, false); });
    for (int i = 0; i < 3; ++i)
        holder.ReplaceReference(i, nullptr);

    TestMap target(3);
    Loaded(bytes, nullptr, [&](auto& load) { load.LoadObject(&target); });
    EXPECT_EQ(target.refs[0], nullptr);
    ASSERT_NE(target.refs[1], nullptr);
    EXPECT_EQ(target.refs[1], target.refs[2]);
    EXPECT_EQ(static_cast<TestMap*>(target.refs[1])->value, 7);
    for (int i = 0; i < 3; ++i)
        target.ReplaceReference(i, nullptr);
}

// The host's own bitmap texture writes its file name, all of which the
// loader skips.
TEST_F(ObjectSerializerTest, TheHostsBitmapTextureIsSkippedWithItsFileName)
{
    TestMap holder(2), *map = new TestMap(0);
    auto* bitmap = new BitmapTex;
    bitmap->SetMapName(L"wood.png");
    map->value = 9;
    holder.ReplaceReference(0, bitmap);
    holder.ReplaceReference(1, map);
    const Bytes bytes = Saved(nullptr, [&](auto& save) { save.SaveObject(&holder, false); });
    holder.ReplaceReference(0, nullptr);
    holder.ReplaceReference(1, nullptr);
    EXPECT_TRUE(Contains(bytes, {'w', 0, 'o', 0, 'o', 0, 'd', 0, '.', 0}));

    TestMap target(2);
    Loaded(bytes, nullptr, [&](auto& load) { load.LoadObject(&target); });
    EXPECT_EQ(target.refs[0], nullptr);
    ASSERT_NE(target.refs[1], nullptr);
    EXPECT_EQ(static_cast<TestMap*>(target.refs[1])->value, 9);
    target.ReplaceReference(1, nullptr);
}

TEST_F(ObjectSerializerTest, AModifierStackComesBackInItsOrderAndTakesNoIndex)
{
    RegisterStackParts();
    TestMap holder(2);
    IDerivedObject* stack = CreateDerivedObject(new Block);
    for (int32_t angle : {10, 20, 30}) {
        auto* bend = new Bend;
        bend->angle = angle;
        // Each modifier is added behind the last, so 10 ends at position 0 and 30 at position 2,
        // the bottom.
        stack->AddModifier(bend, nullptr, stack->NumModifiers());
    }
    holder.ReplaceReference(0, stack);
    // The second slot names a modifier inside the stack, which brings out the number it was given:
    // 2, as the stack object itself takes none.
    holder.ReplaceReference(1, stack->GetModifier(2));
    const Bytes bytes = Saved(nullptr, [&](auto& save) { save.SaveObject(&holder, false); });
    // Holder 0, base 1, modifiers from the bottom up: 30 is 2 and 10 is 4.
    EXPECT_TRUE(Contains(bytes, IndexChunk(2)));
    holder.ReplaceReference(1, nullptr);
    holder.ReplaceReference(0, nullptr);

    TestMap target(2);
    Loaded(bytes, nullptr, [&](auto& load) { load.LoadObject(&target); });
    auto* loaded = dynamic_cast<IDerivedObject*>(target.refs[0]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(dynamic_cast<Block*>(loaded->GetObjRef()), nullptr);
    EXPECT_EQ(loaded->FindBaseObject(), loaded->GetObjRef());
    ASSERT_EQ(loaded->NumModifiers(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<Bend*>(loaded->GetModifier(i))->angle, 10 * (i + 1)) << i;
    EXPECT_EQ(target.refs[1], loaded->GetModifier(2)) << "the bottom modifier by its index";
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    target.ReplaceReference(1, nullptr);
    target.ReplaceReference(0, nullptr);
}

TEST_F(ObjectSerializerTest, ANodeWritesItsOwnChunkUnderTheStandInId)
{
    TestNode node;
    const Bytes bytes = Saved(nullptr, [&](auto& save) { save.SaveObject(&node, false); });
    // Low byte first, BA 09 is 0x09BA = 2490, and length 4 marks an empty chunk.
    EXPECT_TRUE(Contains(bytes, {0xBA, 0x09, 4, 0, 0, 0}));  // 2490
    EXPECT_FALSE(Contains(bytes, {0xC3, 0x0B, 4, 0, 0, 0}));  // 3011
    EXPECT_TRUE(Contains(bytes, {0xC4, 0x0B, 4, 0, 0, 0}));  // 3012 passes
    // Written outside a node, 3011 keeps its value: BeginChunk alone does not exchange the id.
    const Bytes plain = Saved(nullptr, [](auto& save) {
        save.BeginChunk(3011);
        save.EndChunk();
    });
    EXPECT_EQ(plain, (Bytes{0xC3, 0x0B, 4, 0, 0, 0}));
}

TEST_F(ObjectSerializerTest, TextsAndChunksHaveTheirLayout)
{
    // A text starts with its count of characters, not bytes, and has no terminator: a 3, then six
    // bytes of UTF-16.
    const Bytes wide = Saved(nullptr, [](auto& save) { save.WriteWString(L"abc"); });
    EXPECT_EQ(wide, (Bytes{3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}));
    const Bytes narrow = Saved(nullptr, [](auto& save) { save.WriteCString("ab"); });
    EXPECT_EQ(narrow, (Bytes{2, 0, 0, 0, 'a', 'b'}));
    const Bytes chunk = Saved(nullptr, [](auto& save) {
        save.BeginChunk(7);
        const int32_t value = -1;
        save.Write(&value, 4, nullptr);
        save.EndChunk();
    });
    EXPECT_EQ(chunk, (Bytes{7, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Length 14 is 4 for itself and 10 for the bytes of the text above.
    Bytes text = {9, 0, 14, 0, 0, 0};
    text.insert(text.end(), wide.begin(), wide.end());
    Loaded(text, nullptr, [](auto& load) {
        ASSERT_EQ(load.OpenChunk(), IO_OK);
        wchar_t* read = nullptr;
        ASSERT_EQ(load.ReadWStringChunk(&read), IO_OK);
        EXPECT_STREQ(read, L"abc");
    });
}

TEST_F(ObjectSerializerTest, FourBytesLeftInAChunkAreItsEnd)
{
    // A chunk of 8 payload bytes: one i32, then 4 bytes that cannot hold a chunk.
    const Bytes bytes = {1, 0, 12, 0, 0, 0, 5, 0, 0, 0, 2, 0, 4, 0};
    Loaded(bytes, nullptr, [](auto& load) {
        ASSERT_EQ(load.OpenChunk(), IO_OK);
        EXPECT_EQ(load.CurChunkLength(), 8u);
        int32_t value = 0;
        ULONG read = 0;
        ASSERT_EQ(load.Read(&value, 4, &read), IO_OK);
        // Reaching the end of a parent is no failure: the parent stays open at depth 1 until
        // CloseChunk.
        EXPECT_EQ(load.OpenChunk(), IO_END);
        EXPECT_EQ(load.CurChunkDepth(), 1);
        EXPECT_FALSE(load.Failed());
        EXPECT_EQ(load.CloseChunk(), IO_OK);
        EXPECT_EQ(load.OpenChunk(), IO_END);
    });
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

// Bytes of an object chunk for a new TestMap with the given sub-chunks.
Bytes NewMapChunk(const Bytes& subchunks)
{
    // After id and length come index -1 for a new object, the super class id 0x0C10 and the two
    // class id parts 0x7E57 and 1.
    Bytes chunk = {2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x0C, 0, 0, 0x57, 0x7E, 0, 0, 1, 0, 0, 0};
    chunk.insert(chunk.end(), subchunks.begin(), subchunks.end());
    // The length leaves out only the two id bytes: without sub-chunks it is 22 - 2 = 20.
    const uint32_t length = static_cast<uint32_t>(chunk.size() - 2);
    std::memcpy(&chunk[2], &length, 4);
    return chunk;
}

Bytes Chunk(USHORT id, const Bytes& payload)
{
    Bytes chunk = {uint8_t(id & 0xFF), uint8_t(id >> 8), 0, 0, 0, 0};
    const uint32_t length = static_cast<uint32_t>(payload.size() + 4);
    std::memcpy(&chunk[2], &length, 4);
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    return chunk;
}

TEST_F(ObjectSerializerTest, FilesThatBreakTheirLayoutEndTheLoadWithTheMessage)
{
    // Read as little-endian numbers these are 2147483632 and -2; -1 would not do for an object
    // index, since it marks a new object.
    const Bytes huge = {0xF0, 0xFF, 0xFF, 0x7F};
    const Bytes negative = {0xFE, 0xFF, 0xFF, 0xFF};
    // A length of 3 cannot cover its own four bytes, a length of 40 runs past a file of 10 bytes,
    // and the last case puts a child of length 100 into a reference list of 11 payload bytes.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"length below 4", {2, 0, 3, 0, 0, 0, 0xFF, 0xFF}},
        {"length past the file", {2, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"object index -2", Chunk(2, negative)},
        {"huge table index", NewMapChunk(Chunk(0, huge))},
        {"negative table index", NewMapChunk(Chunk(0, negative))},
        {"huge reference count", NewMapChunk(Chunk(3, huge))},
        {"negative reference count", NewMapChunk(Chunk(3, negative))},
        {"huge child count", NewMapChunk(Chunk(4, huge))},
        {"short transform", NewMapChunk(Chunk(5, {1, 2, 3}))},
        {"child longer than its parent", NewMapChunk(Chunk(3, {1, 0, 0, 0, 1, 2, 0, 100, 0, 0, 0}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded(c.file, nullptr, [](auto& load) {
            ReferenceTarget* loaded = load.LoadObject(nullptr);
            EXPECT_TRUE(load.Failed());
            // A failed load may still hand back an object, which the caller then has to delete.
            if (loaded)
                loaded->DeleteThis();
        });
        const auto shown = MessageBoxes::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "The file does not match to the loaded object");
    }
}

TEST_F(ObjectSerializerTest, HugeTextLengthsAreRefused)
{
    // The counts are -1, a 0x80000000 whose doubling to bytes would wrap to 0 in 32 bits, and a
    // plausible 3 with no characters behind it.
    for (Bytes length : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0x00, 0x00, 0x00, 0x80}, Bytes{3, 0, 0, 0}}) {
        Loaded(Chunk(9, length), nullptr, [](auto& load) {
            ASSERT_EQ(load.OpenChunk(), IO_OK);
            wchar_t* wide = nullptr;
            EXPECT_EQ(load.ReadWStringChunk(&wide), IO_ERROR);
            EXPECT_TRUE(load.Failed());
        });
        Loaded(Chunk(9, length), nullptr, [](auto& load) {
            ASSERT_EQ(load.OpenChunk(), IO_OK);
            char* narrow = nullptr;
            EXPECT_EQ(load.ReadCStringChunk(&narrow), IO_ERROR);
        });
    }
    MessageBoxes::Clear();
}

TEST_F(ObjectSerializerTest, AClassTheHostCannotMakeIsReportedAndSkipped)
{
    Bytes unknown = NewMapChunk({});
    // Bytes 0 to 17 hold the chunk id, length, index, super class id and part A, so 18 is the low
    // byte of part B.
    unknown[18] = 0x99;  // class id part B
    TestMap target;
    Bytes holder = NewMapChunk(Chunk(3, [&] {
        // Two references: a 1 and the object chunk for the first, a 0 for the absent second.
        Bytes refs = {2, 0, 0, 0, 1};
        refs.insert(refs.end(), unknown.begin(), unknown.end());
        refs.push_back(0);
        return refs;
    }()));
    Loaded(holder, nullptr, [&](auto& load) {
        EXPECT_EQ(load.LoadObject(&target), &target);
        EXPECT_FALSE(load.Failed());
    });
    EXPECT_EQ(target.refs[0], nullptr);
    const auto shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Component not found!\nSuper class ID:00000C10\nClass ID:00007E57 00000099");
}

TEST_F(ObjectSerializerTest, BackpatchesResolveAndPostLoadCallbacksRunOnce)
{
    TestMap root;
    struct Counter : PostLoadCallback {
        explicit Counter(int& runs) : runs(runs) {}
        void proc(ILoad*) override { ++runs; }
        int& runs;
    };
    int runs = 0;
    // Starting values other than null let the test tell a written null from a slot left alone.
    void* early = &runs;
    void* late = &runs;
    void* unknown = &runs;
    Loaded({}, &root, [&](auto& load) {
        // Object 0 is the root, known at once, so early is patched on the spot. Object 3 has to
        // wait, and since it is never loaded its slot ends as null, like that of -5.
        load.RecordBackpatch(0, &early);
        load.RecordBackpatch(3, &late);
        load.RecordBackpatch(-5, &unknown);
        load.RegisterPostLoadCallback(new Counter(runs));
        EXPECT_EQ(early, &root);
        EXPECT_EQ(late, &runs);
        EXPECT_EQ(runs, 0);
        // The second call must not run the callback again, so the count stays at 1.
        load.ResolveBackpatches();
        load.ResolveBackpatches();
    });
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(runs, 1);
}

}  // namespace
