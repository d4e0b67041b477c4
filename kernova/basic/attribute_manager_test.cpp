/*
 * Checks the behaviour of AttributeManager with GoogleTest: creation and lookup, element
 * bookkeeping, detachment, assignment and interpolation, the import variants, deep copies, unusual
 * value types and concurrent writes. The tests share no state, as each builds its own managers.
 * Typed handles write the values, then show what a later manager operation did to them. Steps
 * within a test build on one another, so changing one step can change the values expected further
 * down. Errors are checked by exception type, or by full text through exception_message where the
 * kind of failure matters.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <array>
#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace quarn;
    using ::testing::UnorderedElementsAre;

    // Compared as whole strings, so a change of wording in the manager must be repeated here. The
    // two texts also tell a failed creation from a failed lookup, which the exception type alone
    // would not.
    constexpr std::string_view FIND_OR_CREATE_MESSAGE =
      "[AttributeManager::find_or_create_attribute] Do not instantiate an "
      "attribute if an instantiated attribute of the same name with "
      "different storage already exists.";
    constexpr std::string_view FIND_MESSAGE =
      "[AttributeManager::find_attribute] You have to create an attribute "
      "before using it. See find_or_create_attribute method and derived "
      "classes of ReadOnlyAttribute.";

    // Runs the callable and returns the text of the KernovaException it throws. When nothing is
    // thrown the fixed text comes back, so a comparison with an expected message fails with a
    // readable difference. Exceptions of other types pass through and fail the test.
    template< typename Function >
    std::string exception_message( Function&& function )
    {
        try
        {
            function();
        }
        catch ( const KernovaException& exception )
        {
            return exception.what();
        }
        return "no exception";
    }

    /// A vector-space type, interpolable through + and * double.
    struct Vec2
    {
        double x{ 0 };
        double y{ 0 };
        Vec2 operator+( const Vec2& other ) const
        {
            return { x + other.x, y + other.y };
        }
        Vec2 operator*( double lambda ) const
        {
            return { x * lambda, y * lambda };
        }
        // Needed by the EXPECT_EQ checks; being defaulted, it compares the doubles exactly, so
        // rounded results are checked member by member with EXPECT_DOUBLE_EQ instead.
        bool operator==( const Vec2& ) const = default;
    };

    /// A plain record: never interpolated.
    struct Record
    {
        int id{ -1 };
        std::vector< std::string > tags;
        bool operator==( const Record& ) const = default;
    };

    /// Fills `manager` with `n` elements.
    AttributeManager manager_with( index_t n )
    {
        // Sizing comes before any attribute exists, so attributes added by the caller start with
        // `n` default values rather than being grown afterwards.
        AttributeManager manager;
        manager.resize( n );
        return manager;
    }

    TEST( AttributeManager, FindOrCreateAndFind )
    {
        auto manager = manager_with( 3 );
        // The braces give the properties in the order assignable, interpolable. The default 2.5
        // makes the value type double, which the later lookups must match.
        auto metric = manager.find_or_create_attribute< VariableAttribute >(
          "metric", 2.5, { true, false } );
        ASSERT_EQ( metric->values().size(), 3u );
        EXPECT_EQ( metric->value( 2 ), 2.5 );
        EXPECT_EQ( metric->name(), "metric" );
        EXPECT_TRUE( metric->properties().assignable );
        metric->set_value( 1, 7. );

        // Same name, storage and type: the existing one, default kept.
        auto again = manager.find_or_create_attribute< VariableAttribute >(
          "metric", 9., { false, true } );
        EXPECT_EQ( again, metric );
        EXPECT_EQ( again->default_value(), 2.5 );
        EXPECT_TRUE( again->properties().assignable );

        // The read-only handle shares the attribute with `metric`: it sees the 7 written above on
        // element 1, while element 0 still shows the default.
        auto read = manager.find_attribute< double >( "metric" );
        EXPECT_EQ( read->value( 1 ), 7. );
        EXPECT_EQ( read->value( 0 ), 2.5 );
        EXPECT_EQ( manager.find_attribute_base( "metric" ), metric );
        EXPECT_EQ( manager.find_attribute_base( "none" ), nullptr );
        EXPECT_TRUE( manager.attribute_exists( "metric" ) );
        EXPECT_FALSE( manager.attribute_exists( "none" ) );

        // Another type or another storage under the same name.
        EXPECT_EQ( exception_message(
                     [&] {
                         // The literal `1` deduces int where the stored type is double, so the
                         // cast to the requested type fails even though the storage is the same.
                         manager.find_or_create_attribute< VariableAttribute >(
                           "metric", 1 );
                     } ),
                   FIND_OR_CREATE_MESSAGE );
        EXPECT_EQ( exception_message(
                     [&] {
                         // Here `1.` keeps the type double and only the storage differs, so this
                         // covers the other half of the mismatch rule.
                         manager.find_or_create_attribute< SparseAttribute >(
                           "metric", 1. );
                     } ),
                   FIND_OR_CREATE_MESSAGE );
        // Missing, or of another value type.
        EXPECT_EQ( exception_message(
                     [&] { manager.find_attribute< double >( "none" ); } ),
                   FIND_MESSAGE );
        // The type must match exactly: a double attribute is not converted for a float reader.
        EXPECT_EQ( exception_message(
                     [&] { manager.find_attribute< float >( "metric" ); } ),
                   FIND_MESSAGE );

        manager.find_or_create_attribute< SparseAttribute >(
          "corner_uuid", std::string{ "none" } );
        EXPECT_THAT( manager.attribute_names(),
                     UnorderedElementsAre( "metric", "corner_uuid" ) );
        // A sparse attribute is also found for reading.
        EXPECT_EQ(
          manager.find_attribute< std::string >( "corner_uuid" )->value( 1 ),
          "none" );
    }

    // Covers the view of values as float through the untyped base: false and true become 0 and 1,
    // a sparse element never written gives its default (-3), and a type with no numeric meaning
    // gives NaN. NaN differs from itself, hence std::isnan rather than EXPECT_EQ.
    TEST( AttributeManager, GenericValue )
    {
        auto manager = manager_with( 2 );
        auto flag = manager.find_or_create_attribute< VariableAttribute >(
          "flag", false );
        flag->set_value( 1, true );
        auto count =
          manager.find_or_create_attribute< SparseAttribute >( "count", -3 );
        count->set_value( 0, 12 );
        auto record = manager.find_or_create_attribute< VariableAttribute >(
          "record", Record{} );
        const AttributeBase& flag_base = *manager.find_attribute_base( "flag" );
        EXPECT_EQ( flag_base.generic_value( 0 ), 0.f );
        EXPECT_EQ( flag_base.generic_value( 1 ), 1.f );
        EXPECT_TRUE( flag_base.is_genericable() );
        EXPECT_EQ( count->generic_value( 0 ), 12.f );
        EXPECT_EQ( count->generic_value( 1 ), -3.f );
        EXPECT_TRUE( std::isnan( record->generic_value( 0 ) ) );
        EXPECT_FALSE( record->is_genericable() );
        EXPECT_NE( flag_base.type(), record->type() );
    }

    TEST( AttributeManager, ElementBookkeeping )
    {
        // The attributes are created while the manager is empty, so the resize to 6 below has to
        // fill them with their defaults through the manager.
        AttributeManager manager;
        auto dense = manager.find_or_create_attribute< VariableAttribute >(
          "dense", index_t{ 100 } );
        auto sparse = manager.find_or_create_attribute< SparseAttribute >(
          "sparse", index_t{ 100 } );
        auto flag =
          manager.find_or_create_attribute< VariableAttribute >( "flag", true );
        manager.reserve( 16 );
        manager.resize( 6 );
        EXPECT_EQ( manager.nb_elements(), 6u );
        for ( index_t e = 0; e < 6; e++ )
        {
            EXPECT_EQ( dense->value( e ), 100u );
            EXPECT_TRUE( flag->value( e ) );
            dense->set_value( e, e );
            if ( e % 2 == 0 )
            {
                // Only elements 0, 2 and 4 get a sparse value (0, 20, 40). The others stay unset
                // and must keep reading as the default 100 through the moves that follow.
                sparse->set_value( e, 10 * e );
            }
        }
        // Element 3 is among those deleted next, so its false must vanish and leave four true
        // flags.
        flag->set_value( 3, false );

        // Compaction keeps the order of the survivors.
        manager.delete_elements( { false, true, false, true, false, false } );
        EXPECT_EQ( manager.nb_elements(), 4u );
        EXPECT_THAT( dense->values(), ::testing::ElementsAre( 0, 2, 4, 5 ) );
        EXPECT_THAT( flag->values(),
                     ::testing::ElementsAre( true, true, true, true ) );
        // The sparse values must be renumbered with their elements: old 0, 2, 4 and 5 become 0, 1,
        // 2 and 3. Old element 5 was never written, so element 3 reads 100.
        EXPECT_EQ( sparse->value( 0 ), 0u );
        EXPECT_EQ( sparse->value( 1 ), 20u );
        EXPECT_EQ( sparse->value( 2 ), 40u );
        EXPECT_EQ( sparse->value( 3 ), 100u );

        // Element e moves to old2new[e].
        const std::vector< index_t > old2new{ 2, 0, 3, 1 };
        manager.permute_elements( old2new );
        // Before the move the values are 0, 2, 4, 5. Element 0 goes to 2, 1 to 0, 2 to 3 and 3 to
        // 1, which gives 2, 5, 0, 4. Reading the list the other way round, as the element to take
        // from, would give 4, 0, 5, 2.
        EXPECT_THAT( dense->values(), ::testing::ElementsAre( 2, 5, 0, 4 ) );
        EXPECT_EQ( sparse->value( 2 ), 0u );
        EXPECT_EQ( sparse->value( 0 ), 20u );
        EXPECT_EQ( sparse->value( 3 ), 40u );
        EXPECT_EQ( sparse->value( 1 ), 100u );

        // Growing again gives defaults; shrinking drops sparse values too.
        manager.resize( 5 );
        EXPECT_EQ( dense->value( 4 ), 100u );
        // Element 3 held a sparse 40 and element 2 a dense 0. Cutting to two elements and growing
        // back must not bring either of them back, so both read 100.
        manager.resize( 2 );
        manager.resize( 4 );
        EXPECT_EQ( sparse->value( 3 ), 100u );
        EXPECT_EQ( dense->value( 2 ), 100u );

        // An attribute created later is sized to the elements.
        auto late =
          manager.find_or_create_attribute< VariableAttribute >( "late", 1.5 );
        EXPECT_EQ( late->values().size(), 4u );

        // Bad inputs.
        EXPECT_THROW( manager.delete_elements( { true, false } ),
                      KernovaException );
        // Target 0 appears twice and target 3 not at all, so this is no permutation. The list
        // after it names element 4 where the last one is 3.
        const std::vector< index_t > repeated{ 0, 0, 1, 2 };
        EXPECT_THROW( manager.permute_elements( repeated ), KernovaException );
        const std::vector< index_t > outside{ 0, 1, 2, 4 };
        EXPECT_THROW( manager.permute_elements( outside ), KernovaException );
        // Still the values from before the failed calls: a bad list has to be rejected before any
        // element is moved.
        EXPECT_THAT( dense->values(),
                     ::testing::ElementsAre( 2, 5, 100, 100 ) );
        // An attribute held by a manager has its size fixed by it, so writing one past the last
        // element throws instead of growing the storage as a detached attribute does.
        EXPECT_THROW( dense->set_value( 4, 1 ), KernovaException );
        EXPECT_THROW( sparse->set_value( 4, 1 ), KernovaException );
    }

    TEST( AttributeManager, GrowingOneElementAtATime )
    {
        // Flat and standard storages, through several capacity doublings.
        AttributeManager manager;
        auto dense = manager.find_or_create_attribute< VariableAttribute >(
          "dense", index_t{ 7 } );
        auto named = manager.find_or_create_attribute< VariableAttribute >(
          "named", std::string{ "none" } );
        // Every third element is overwritten right after it is created, so each later growth has
        // to carry written values along as well as append a default. The handles are kept
        // throughout and must follow the storage when it moves.
        for ( index_t e = 0; e < 40; e++ )
        {
            manager.resize( e + 1 );
            ASSERT_EQ( dense->values().size(), e + 1 );
            ASSERT_EQ( named->values().size(), e + 1 );
            EXPECT_EQ( dense->value( e ), 7u );
            EXPECT_EQ( named->value( e ), "none" );
            if ( e % 3 == 0 )
            {
                dense->set_value( e, e );
                named->set_value( e, std::to_string( e ) );
            }
        }
        // Checked again once growth is over, as a value could be lost by a later step: element 6
        // must still hold 6, and element 7 the default 7.
        for ( index_t e = 0; e < 40; e++ )
        {
            EXPECT_EQ( dense->value( e ), e % 3 == 0 ? e : 7u );
            EXPECT_EQ(
              named->value( e ), e % 3 == 0 ? std::to_string( e ) : "none" );
        }
        // The bound is the element count, not the capacity: element 40 is refused even if the
        // storage has room to spare.
        EXPECT_THROW( dense->set_value( 40, 1 ), KernovaException );
    }

    TEST( AttributeManager, DeletedAttributeIsDetached )
    {
        auto manager = manager_with( 2 );
        auto active = manager.find_or_create_attribute< VariableAttribute >(
          "quarn_active", true );
        // The second request returns the same attribute, so `active` and `shared` are two handles
        // on one object, and a write through one shows in the other.
        auto shared = manager.find_or_create_attribute< VariableAttribute >(
          "quarn_active", true );
        active->set_value( 0, false );
        // The repeated deletion and the unknown name must both pass silently, since deleting an
        // absent attribute does nothing.
        manager.delete_attribute( "quarn_active" );
        manager.delete_attribute( "quarn_active" );
        manager.delete_attribute( "never created" );
        EXPECT_FALSE( manager.attribute_exists( "quarn_active" ) );

        // The elements go on without the attribute.
        manager.resize( 4 );
        manager.delete_elements( { true, false, false, false } );
        // Had the attribute still followed the manager, its element 0 would have been removed and
        // this would read true. Element 3 lies past the two values it had when detached and reads
        // as the default.
        EXPECT_FALSE( shared->value( 0 ) );
        EXPECT_TRUE( shared->value( 1 ) );
        EXPECT_TRUE( shared->value( 3 ) );
        // Writes past its size grow it.
        shared->set_value( 3, false );
        // The write above went through `shared`. Growing to element 3 also created element 2,
        // which takes the default true.
        EXPECT_FALSE( active->value( 3 ) );
        EXPECT_TRUE( active->value( 2 ) );

        // A new attribute under the same name starts afresh.
        auto fresh = manager.find_or_create_attribute< VariableAttribute >(
          "quarn_active", true );
        // The old object lives on through its handles with element 0 false, so the new one must be
        // a separate object, filled with the default.
        EXPECT_NE( fresh, active );
        EXPECT_TRUE( fresh->value( 0 ) );

        // Destroying or clearing the manager detaches too.
        auto sparse =
          manager.find_or_create_attribute< SparseAttribute >( "sparse", 1 );
        manager.clear();
        EXPECT_EQ( manager.nb_elements(), 0u );
        EXPECT_TRUE( manager.attribute_names().empty() );
        fresh->set_value( 10, false );
        sparse->set_value( 10, 2 );
        EXPECT_EQ( sparse->value( 10 ), 2 );
        // A detached attribute grows to fit the index written, but NO_ID marks the absence of an
        // element and must be refused rather than taken as a size to grow to.
        EXPECT_THROW( fresh->set_value( NO_ID, false ), KernovaException );
        EXPECT_THROW( sparse->set_value( NO_ID, 1 ), KernovaException );
    }

    TEST( AttributeManager, AssignAndInterpolate )
    {
        auto manager = manager_with( 4 );
        // The attributes cover the property combinations: neither flag, one of them, or both.
        // Those without the flag an operation needs serve as witnesses that it left them alone.
        auto none =
          manager.find_or_create_attribute< VariableAttribute >( "none", 0. );
        auto assignable = manager.find_or_create_attribute< VariableAttribute >(
          "assignable", 0., { true, false } );
        auto real = manager.find_or_create_attribute< VariableAttribute >(
          "real", 0., { false, true } );
        auto integer = manager.find_or_create_attribute< VariableAttribute >(
          "integer", 0, { false, true } );
        auto unsigned_integer =
          manager.find_or_create_attribute< SparseAttribute >(
            "unsigned", index_t{ 0 }, { false, true } );
        auto vec = manager.find_or_create_attribute< VariableAttribute >(
          "vec", Vec2{}, { true, true } );
        auto array = manager.find_or_create_attribute< VariableAttribute >(
          "array", std::array< double, 2 >{}, { false, true } );
        auto record = manager.find_or_create_attribute< VariableAttribute >(
          "record", Record{}, { true, true } );
        EXPECT_TRUE( manager.has_assignable_attributes() );
        EXPECT_TRUE( manager.has_interpolable_attributes() );
        for ( index_t e = 0; e < 3; e++ )
        {
            // Gives 3, 6 and 9 on elements 0 to 2. Element 3 is left at the defaults to serve as
            // the target of the assignment.
            const double v = 3. * ( e + 1 );
            none->set_value( e, v );
            assignable->set_value( e, v );
            real->set_value( e, v );
            integer->set_value( e, 3 );
            unsigned_integer->set_value( e, 3 * ( e + 1 ) );
            vec->set_value( e, { v, -v } );
            array->set_value( e, { v, 2 * v } );
            record->set_value( e, { static_cast< int >( e ), { "r" } } );
        }

        manager.assign_attribute_value( 1, 3 );
        // Only attributes flagged assignable take the value of element 1; `none` and `real` keep
        // their default on element 3.
        EXPECT_EQ( none->value( 3 ), 0. );
        EXPECT_EQ( assignable->value( 3 ), 6. );
        EXPECT_EQ( real->value( 3 ), 0. );
        EXPECT_EQ( vec->value( 3 ), ( Vec2{ 6., -6. } ) );
        EXPECT_EQ( record->value( 3 ), ( Record{ 1, { "r" } } ) );

        // Thirds of equal integers round back to them; the target is among
        // the sources and its value before the write is used.
        const double third = 1. / 3.;
        manager.interpolate_attribute_value(
          { { 0, 1, 2 }, { third, third, third } }, 0 );
        // The interpolable doubles become (3 + 6 + 9) / 3 = 6, while `none` and `assignable` keep
        // the 3 written earlier. `record` is flagged interpolable, yet it stays as it was because
        // its type has no + and * double.
        EXPECT_EQ( none->value( 0 ), 3. );
        EXPECT_EQ( assignable->value( 0 ), 3. );
        EXPECT_DOUBLE_EQ( real->value( 0 ), 6. );
        EXPECT_EQ( integer->value( 0 ), 3 );
        EXPECT_EQ( unsigned_integer->value( 0 ), 6u );
        EXPECT_DOUBLE_EQ( vec->value( 0 ).x, 6. );
        EXPECT_DOUBLE_EQ( vec->value( 0 ).y, -6. );
        EXPECT_DOUBLE_EQ( array->value( 0 )[1], 12. );
        EXPECT_EQ( record->value( 0 ), ( Record{ 0, { "r" } } ) );

        // Negative sums clamp for unsigned values.
        manager.interpolate_attribute_value( { { 1, 2 }, { -1., 0. } }, 3 );
        // The unsigned sum is -1 * 6 + 0 * 9 = -6, which the type cannot hold, so 0 is stored. The
        // signed attribute keeps its own sum, -1 * 3 = -3.
        EXPECT_EQ( unsigned_integer->value( 3 ), 0u );
        EXPECT_EQ( integer->value( 3 ), -3 );

        // Three ways to be refused: two sources with a single weight, a source past the last
        // element, then a target past the last element.
        EXPECT_THROW(
          manager.interpolate_attribute_value( { { 0, 1 }, { 1. } }, 2 ),
          KernovaException );
        EXPECT_THROW(
          manager.interpolate_attribute_value( { { 0, 4 }, { .5, .5 } }, 2 ),
          KernovaException );
        EXPECT_THROW( manager.assign_attribute_value( 0, 4 ),
                      KernovaException );

        AttributeManager plain = manager_with( 2 );
        plain.find_or_create_attribute< VariableAttribute >( "quarn_active",
                                                             true );
        EXPECT_FALSE( plain.has_assignable_attributes() );
        EXPECT_FALSE( plain.has_interpolable_attributes() );
        auto flag = plain.find_attribute_base( "quarn_active" );
        // Properties can change after creation through the untyped handle, and the manager's
        // answer must follow them rather than the ones given at creation.
        flag->set_properties( { false, true } );
        EXPECT_TRUE( plain.has_interpolable_attributes() );
    }

    TEST( AttributeManager, ImportAlongList )
    {
        auto source = manager_with( 3 );
        auto values = source.find_or_create_attribute< VariableAttribute >(
          "values", -1., { true, false } );
        auto tags = source.find_or_create_attribute< SparseAttribute >(
          "tags", std::string{ "none" }, { false, true } );
        for ( index_t e = 0; e < 3; e++ )
        {
            values->set_value( e, e );
        }
        tags->set_value( 0, "zero" );

        auto target = manager_with( 4 );
        // Already present in the target under the same name and type, so the import writes into it
        // and leaves its default of 5 as it is.
        auto existing =
          target.find_or_create_attribute< VariableAttribute >( "values", 5. );
        const std::vector< index_t > old2new{ 3, NO_ID, 1 };
        target.import( source, old2new );
        // Source element 0 (value 0) goes to 3 and element 2 (value 2) to 1. Element 1 maps to
        // NO_ID and is dropped, so targets 0 and 2 keep 5.
        EXPECT_THAT( existing->values(), ::testing::ElementsAre( 5, 2, 5, 0 ) );
        const auto imported = target.find_attribute< std::string >( "tags" );
        EXPECT_EQ( imported->value( 3 ), "zero" );
        EXPECT_EQ( imported->value( 1 ), "none" );
        EXPECT_EQ( imported->default_value(), "none" );
        // `tags` did not exist in the target and is created with the source's default, properties
        // and sparse storage. It is not assignable, which shows that an import copies values
        // whatever that flag says.
        EXPECT_TRUE( imported->properties().interpolable );
        EXPECT_FALSE( imported->properties().assignable );
        EXPECT_NE(
          std::dynamic_pointer_cast< const SparseAttribute< std::string > >(
            imported ),
          nullptr );

        // A shorter list copies the listed elements only.
        const std::vector< index_t > first_only{ 0 };
        target.import( source, first_only );
        EXPECT_EQ( existing->value( 0 ), 0. );

        // Importing a manager into itself reads the values before the writes.
        const std::vector< index_t > shift{ 1, 2, 3, 0 };
        target.import( target, shift );
        // The values were 0, 2, 5, 0 and each moves one place on, the last going to the front.
        // Copying in list order without reading first would carry the leading 0 along and give 0,
        // 0, 0, 0.
        EXPECT_THAT( existing->values(), ::testing::ElementsAre( 0, 0, 2, 5 ) );

        // Errors leave the target untouched.
        const std::vector< index_t > too_far{ 4, 0, 0 };
        // Target 4 does not exist among four elements. The list after it has four entries for a
        // source of three elements, one more than it may have.
        EXPECT_THROW( target.import( source, too_far ), KernovaException );
        const std::vector< index_t > too_long{ 0, 0, 0, 0 };
        EXPECT_THROW( target.import( source, too_long ), KernovaException );
        auto other = manager_with( 4 );
        // An int attribute where the source holds doubles under the same name. The import has to
        // fail and must not leave `tags` behind in the target.
        other.find_or_create_attribute< VariableAttribute >( "values", 1 );
        EXPECT_EQ(
          exception_message( [&] { other.import( source, old2new ); } ),
          FIND_OR_CREATE_MESSAGE );
        EXPECT_FALSE( other.attribute_exists( "tags" ) );
    }

    TEST( AttributeManager, ImportByTarget )
    {
        auto source = manager_with( 3 );
        auto values = source.find_or_create_attribute< VariableAttribute >(
          "values", -1., { true, false } );
        for ( index_t e = 0; e < 3; e++ )
        {
            values->set_value( e, e + 1 );
        }
        auto target = manager_with( 4 );
        // Element i takes source element new2old[i]; a shorter list leaves
        // the rest at the default.
        const std::vector< index_t > new2old{ 2, NO_ID, 0 };
        // The list is indexed by target here, the reverse of import: target 0 takes source element
        // 2 (value 3) and target 2 takes element 0 (value 1). Targets 1 and 3 receive nothing and
        // show the imported default -1.
        target.import_by_target( source, new2old );
        const auto imported = target.find_attribute< double >( "values" );
        EXPECT_EQ( imported->value( 0 ), 3. );
        EXPECT_EQ( imported->value( 1 ), -1. );
        EXPECT_EQ( imported->value( 2 ), 1. );
        EXPECT_EQ( imported->value( 3 ), -1. );
        EXPECT_TRUE( imported->properties().assignable );

        // Entries are checked against the source, whose last element is 2, and the list length
        // against the target, which has four elements.
        const std::vector< index_t > outside{ 3 };
        EXPECT_THROW( target.import_by_target( source, outside ),
                      KernovaException );
        const std::vector< index_t > too_long( 5, 0 );
        EXPECT_THROW( target.import_by_target( source, too_long ),
                      KernovaException );
        // Nothing to import: no check, no change.
        auto empty = manager_with( 1 );
        // `empty` has one element but no attribute, and it is the lack of attributes that makes
        // the five-entry list acceptable here.
        target.import_by_target( empty, too_long );
    }

    TEST( AttributeManager, ImportAlongMapping )
    {
        auto source = manager_with( 3 );
        auto values = source.find_or_create_attribute< VariableAttribute >(
          "values", -1., { false, true } );
        for ( index_t e = 0; e < 3; e++ )
        {
            values->set_value( e, e + 1 );
        }
        auto target = manager_with( 4 );
        GenericMapping< index_t > mapping;
        // One source may feed several targets: element 0, with value 1, reaches both 2 and 3.
        mapping.map( 0, 2 );
        mapping.map( 0, 3 );
        mapping.map( 2, 0 );
        // Two sources for one target: the larger source index wins.
        mapping.map( 1, 1 );
        mapping.map( 2, 1 );
        mapping.map( 1, NO_ID );
        target.import( source, mapping );
        // Target 1 is fed by source elements 1 (value 2) and 2 (value 3) and ends with 3. The pair
        // leading to NO_ID is skipped without an error.
        const auto imported = target.find_attribute< double >( "values" );
        EXPECT_EQ( imported->value( 0 ), 3. );
        EXPECT_EQ( imported->value( 1 ), 3. );
        EXPECT_EQ( imported->value( 2 ), 1. );
        EXPECT_EQ( imported->value( 3 ), 1. );
        EXPECT_TRUE( imported->properties().interpolable );

        // Both sides of a pair are range checked: first a source element past the last one, then a
        // target past the last one.
        GenericMapping< index_t > outside;
        outside.map( 3, 0 );
        EXPECT_THROW( target.import( source, outside ), KernovaException );
        GenericMapping< index_t > too_far;
        too_far.map( 0, 4 );
        EXPECT_THROW( target.import( source, too_far ), KernovaException );
    }

    TEST( AttributeManager, Copy )
    {
        auto source = manager_with( 2 );
        auto values = source.find_or_create_attribute< VariableAttribute >(
          "values", 0., { true, true } );
        values->set_value( 1, 4. );
        auto sparse =
          source.find_or_create_attribute< SparseAttribute >( "sparse", 0 );
        sparse->set_value( 0, 8 );

        auto target = manager_with( 5 );
        auto dropped =
          target.find_or_create_attribute< VariableAttribute >( "dropped", 1 );
        target.copy( source );
        EXPECT_EQ( target.nb_elements(), 2u );
        EXPECT_FALSE( target.attribute_exists( "dropped" ) );
        // Index 7 lies past both the old and the new element count, so the write only succeeds
        // because the copy detached the replaced attribute.
        dropped->set_value( 7, 2 );

        // Going through the base pointer checks that the copy kept the dense storage, and yields a
        // handle that can be written, unlike the one from find_attribute.
        auto copied = std::dynamic_pointer_cast< VariableAttribute< double > >(
          target.find_attribute_base( "values" ) );
        ASSERT_NE( copied, nullptr );
        EXPECT_NE( copied, values );
        EXPECT_EQ( copied->value( 1 ), 4. );
        EXPECT_TRUE( copied->properties().interpolable );
        // Writing to the copy must leave the source at 4, which proves that the values are not
        // shared.
        copied->set_value( 1, 5. );
        EXPECT_EQ( values->value( 1 ), 4. );
        EXPECT_EQ( target.find_attribute< int >( "sparse" )->value( 0 ), 8 );

        // The copy follows its own elements.
        target.resize( 3 );
        EXPECT_EQ( copied->values().size(), 3u );
        EXPECT_EQ( values->values().size(), 2u );

        const AttributeManager constructed{ source };
        EXPECT_EQ( constructed.find_attribute< double >( "values" )->value( 1 ),
                   4. );
    }

    /// Value types beyond arithmetic ones go through every operation.
    template< typename T >
    void check_value_type( const T& default_value, const T& other_value )
    {
        // Once element 0 has been assigned to 1, all three elements hold `other_value`. The later
        // checks therefore show that the value survives each operation, not that elements land in
        // the right order.
        auto manager = manager_with( 3 );
        auto attribute = manager.find_or_create_attribute< VariableAttribute >(
          "any", default_value, { true, true } );
        attribute->set_value( 0, other_value );
        attribute->modify_value( 2, [&]( T& value ) { value = other_value; } );
        manager.assign_attribute_value( 0, 1 );
        // The types used below have no + and * double, so the interpolable flag must be accepted
        // and element 1 left as it is.
        manager.interpolate_attribute_value( { { 0, 1 }, { .5, .5 } }, 1 );
        EXPECT_EQ( attribute->value( 1 ), other_value );
        manager.delete_elements( { false, true, false } );
        const std::vector< index_t > swap{ 1, 0 };
        manager.permute_elements( swap );
        AttributeManager target = manager_with( 2 );
        target.import( manager, swap );
        EXPECT_EQ( target.find_attribute< T >( "any" )->value( 0 ),
                   other_value );
        // The temporary manager lives until the comparison is done, so the value read from its
        // copy stays valid.
        EXPECT_EQ(
          AttributeManager{ manager }.find_attribute< T >( "any" )->value( 1 ),
          other_value );
        EXPECT_TRUE( std::isnan( attribute->generic_value( 0 ) ) );
    }

    TEST( AttributeManager, AnyCopyableType )
    {
        struct Uuid
        {
            std::uint64_t high{ 0 };
            std::uint64_t low{ 0 };
            bool operator==( const Uuid& ) const = default;
        };
        // The types range from a flat pair of integers to nested containers that own memory, so
        // elements have to be moved and copied by their own operations. In the array case {2, 3}
        // exceeds the single inline slot and goes to the heap, while {1} stays inline.
        check_value_type( Uuid{}, Uuid{ 1, 2 } );
        check_value_type( absl::flat_hash_map< int, index_t >{},
                          absl::flat_hash_map< int, index_t >{ { 3, 4 } } );
        check_value_type( std::vector< Record >{},
                          std::vector< Record >{ { 2, { "a" } } } );
        check_value_type( std::array< absl::InlinedVector< index_t, 1 >, 3 >{},
                          std::array< absl::InlinedVector< index_t, 1 >, 3 >{
                            { { 1 }, { 2, 3 }, {} } } );
        check_value_type( std::vector< std::vector< int > >{},
                          std::vector< std::vector< int > >{ { 1 }, { 2 } } );
    }

    TEST( AttributeManager, ConcurrentWritesOfDistinctElements )
    {
        constexpr index_t nb_elements = 4096;
        auto manager = manager_with( nb_elements );
        // The start value lies above every candidate, the largest being 4095 + 3, so the first
        // thread to reach an element always lowers it.
        auto minimum = manager.find_or_create_attribute< VariableAttribute >(
          "metric", 1e30 );
        auto flag = manager.find_or_create_attribute< VariableAttribute >(
          "flag", false );
        std::vector< std::thread > threads;
        for ( index_t t = 0; t < 4; t++ )
        {
            // `t` is captured by value because the loop goes on changing it. The rest is captured
            // by reference and outlives the threads, which are joined before the test ends.
            threads.emplace_back(
              [&, t]
              {
                  auto values = minimum->mutable_values();
                  for ( index_t e = 0; e < nb_elements; e++ )
                  {
                      std::atomic_ref< double > slot{ values[e] };
                      const double candidate = e + t;
                      auto current = slot.load();
                      // Lowers the slot to `candidate` without losing a smaller value from another
                      // thread. A failed exchange reloads `current`, so the loop ends as soon as
                      // the slot holds something no larger.
                      while (
                        candidate < current &&
                        !slot.compare_exchange_weak( current, candidate ) )
                      {
                      }
                      // Gives each flag exactly one writer, so plain writes are enough, provided
                      // that neighbouring flags do not share a byte as they would in std::vector<
                      // bool >.
                      if ( e % 4 == t )
                      {
                          flag->set_value( e, true );
                      }
                  }
              } );
        }
        // Joining makes the writes of the threads visible here, so the checks below can read
        // without atomics.
        for ( auto& thread : threads )
        {
            thread.join();
        }
        for ( index_t e = 0; e < nb_elements; e++ )
        {
            // Thread 0 offers e, the smallest of the four candidates e to e + 3, so e must remain
            // whatever the order of the threads.
            ASSERT_EQ( minimum->value( e ), e );
            ASSERT_TRUE( flag->value( e ) );
        }
    }

    TEST( AttributeManager, RegisterAttribute )
    {
        auto manager = manager_with( 2 );
        auto attribute = std::make_shared< VariableAttribute< int > >( 7 );
        // Not yet in a manager, so the write grows it to five elements. Registering it must then
        // cut it to the manager's two.
        attribute->set_value( 4, 1 );
        manager.register_attribute( attribute, "registered" );
        EXPECT_EQ( attribute->name(), "registered" );
        EXPECT_EQ( attribute->values().size(), 2u );
        EXPECT_EQ( manager.find_attribute< int >( "registered" ), attribute );
        auto other = std::make_shared< VariableAttribute< int > >( 7 );
        // Refused for three different reasons: the name is taken, the attribute already belongs to
        // a manager, and the pointer is null.
        EXPECT_THROW( manager.register_attribute( other, "registered" ),
                      KernovaException );
        AttributeManager second;
        EXPECT_THROW( second.register_attribute( attribute, "again" ),
                      KernovaException );
        EXPECT_THROW( second.register_attribute( nullptr, "null" ),
                      KernovaException );
    }
} // namespace
