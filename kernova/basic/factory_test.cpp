/*
 * Checks how the factory maps keys to creators: which creator a repeated key keeps, what create
 * does for an unknown key or a throwing constructor, and whether factories with different key
 * types share entries. The shapes report through describe() which class was built and through a
 * counter how many were. The tests use different keys, so what one registers does not disturb
 * another.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/factory.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/named_type.h>
#include <string>

namespace
{
    class FactoryShape
    {
    public:
        virtual ~FactoryShape() = default;
        virtual std::string describe() const = 0;
    };

    // Shapes named by their kind: 0 square, 1 circle.
    template< int KIND >
    class FactoryKind : public FactoryShape
    {
    public:
        FactoryKind( const std::string& prefix, int& nb_built )
          : prefix_( prefix )
        {
            // The counter belongs to the caller, so it rises only if the factory passes its int&
            // argument through without copying it.
            nb_built++;
        }
        std::string describe() const override
        {
            return prefix_ + ( KIND == 0 ? "square" : "circle" );
        }

    private:
        std::string prefix_;
    };
    using FactorySquare = FactoryKind< 0 >;
    using FactoryCircle = FactoryKind< 1 >;

    using FactoryOfShapes =
      quarn::Factory< quarn::MeshImpl, FactoryShape, const std::string&, int& >;

    // Only the factory may build it.
    class BrokenShape : public FactoryShape
    {
        // Friendship covers the factory class alone, so a creator that built the shape through
        // std::make_unique would not compile.
        friend FactoryOfShapes;

    public:
        std::string describe() const override { return ""; }

    private:
        BrokenShape( const std::string&, int& )
        {
            throw quarn::KernovaException( "[Broken] cannot be built" );
        }
    };
} // namespace

TEST( Factory, duplicate_key_keeps_the_first_creator )
{
    // Must exist before the first registration to see what that one logs.
    quarn::detail::LoggerCapture capture;
    const quarn::MeshImpl key{ "KernovaShape3D" };
    FactoryOfShapes::register_creator< FactorySquare >( key );
    EXPECT_EQ( capture.lines().size(), 0u );
    FactoryOfShapes::register_creator< FactoryCircle >( key );
    EXPECT_EQ( capture.messages( quarn::Logger::LEVEL::warn ),
               std::vector< std::string >{
                 "Factory: Trying to register twice the same key" } );

    int nb_built{ 0 };
    const auto shape = FactoryOfShapes::create( key, "a ", nb_built );
    // KIND 0 gives "a " + "square"; a second registration that replaced the first would give "a
    // circle".
    EXPECT_EQ( shape->describe(), "a square" );
    EXPECT_EQ( nb_built, 1 );
    EXPECT_TRUE( FactoryOfShapes::has_creator( key ) );
}

TEST( Factory, missing_key_and_failing_creator )
{
    int nb_built{ 0 };
    // A plain try block rather than EXPECT_THROW, because the message is checked too.
    try
    {
        FactoryOfShapes::create( quarn::MeshImpl{ "Unknown" }, "", nb_built );
        ADD_FAILURE() << "missing key accepted";
    }
    catch ( const quarn::KernovaException& e )
    {
        EXPECT_STREQ(
          e.what(),
          "[Factory::create] Factory does not contain the requested key" );
    }
    EXPECT_FALSE( FactoryOfShapes::has_creator( quarn::MeshImpl{ "Unknown" } ) );

    FactoryOfShapes::register_creator< BrokenShape >( quarn::MeshImpl{ "Broken" } );
    // The key is registered here, so the exception comes from the constructor and has to pass
    // through create.
    EXPECT_THROW(
      FactoryOfShapes::create( quarn::MeshImpl{ "Broken" }, "", nb_built ),
      quarn::KernovaException );
}

TEST( Factory, instantiations_are_distinct_singletons )
{
    using OtherFactoryOfShapes =
      quarn::Factory< std::string, FactoryShape, const std::string&, int& >;
    OtherFactoryOfShapes::register_creator< FactoryCircle >( "circle" );
    OtherFactoryOfShapes::register_creator< FactorySquare >( "square" );
    auto keys = OtherFactoryOfShapes::list_creators();
    // Sorted so that the test does not depend on the order in which the factory lists its keys.
    std::sort( keys.begin(), keys.end() );
    EXPECT_EQ( keys, ( std::vector< std::string >{ "circle", "square" } ) );
    // Only the key type differs between the two factories, yet the key stays unknown to this one.
    EXPECT_FALSE( FactoryOfShapes::has_creator( quarn::MeshImpl{ "circle" } ) );
    int nb_built{ 0 };
    EXPECT_EQ( OtherFactoryOfShapes::create( "circle", "", nb_built )->describe(),
               "circle" );
}
