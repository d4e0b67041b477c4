#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/factory.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/named_type.h>
#include <string>

namespace
{
    class Shape
    {
    public:
        virtual ~Shape() = default;
        virtual std::string describe() const = 0;
    };

    // Shapes named by their kind: 0 square, 1 circle.
    template< int KIND >
    class Kind : public Shape
    {
    public:
        Kind( const std::string& prefix, int& nb_built )
          : prefix_( prefix )
        {
            nb_built++;
        }
        std::string describe() const override
        {
            return prefix_ + ( KIND == 0 ? "square" : "circle" );
        }

    private:
        std::string prefix_;
    };
    using Square = Kind< 0 >;
    using Circle = Kind< 1 >;

    using ShapeFactory =
      quarn::Factory< quarn::MeshImpl, Shape, const std::string&, int& >;

    // Only the factory may build it.
    class Broken : public Shape
    {
        friend ShapeFactory;

    public:
        std::string describe() const override { return ""; }

    private:
        Broken( const std::string&, int& )
        {
            throw quarn::KernovaException( "[Broken] cannot be built" );
        }
    };
} // namespace

TEST( Factory, duplicate_key_keeps_the_first_creator )
{
    quarn::detail::LoggerCapture capture;
    const quarn::MeshImpl key{ "KernovaShape3D" };
    ShapeFactory::register_creator< Square >( key );
    EXPECT_EQ( capture.lines().size(), 0u );
    ShapeFactory::register_creator< Circle >( key );
    EXPECT_EQ( capture.messages( quarn::Logger::LEVEL::warn ),
               std::vector< std::string >{
                 "Factory: Trying to register twice the same key" } );

    int nb_built{ 0 };
    const auto shape = ShapeFactory::create( key, "a ", nb_built );
    EXPECT_EQ( shape->describe(), "a square" );
    EXPECT_EQ( nb_built, 1 );
    EXPECT_TRUE( ShapeFactory::has_creator( key ) );
}

TEST( Factory, missing_key_and_failing_creator )
{
    int nb_built{ 0 };
    try
    {
        ShapeFactory::create( quarn::MeshImpl{ "Unknown" }, "", nb_built );
        ADD_FAILURE() << "missing key accepted";
    }
    catch ( const quarn::KernovaException& e )
    {
        EXPECT_STREQ(
          e.what(),
          "[Factory::create] Factory does not contain the requested key" );
    }
    EXPECT_FALSE( ShapeFactory::has_creator( quarn::MeshImpl{ "Unknown" } ) );

    ShapeFactory::register_creator< Broken >( quarn::MeshImpl{ "Broken" } );
    EXPECT_THROW(
      ShapeFactory::create( quarn::MeshImpl{ "Broken" }, "", nb_built ),
      quarn::KernovaException );
}

TEST( Factory, instantiations_are_distinct_singletons )
{
    using OtherFactory =
      quarn::Factory< std::string, Shape, const std::string&, int& >;
    OtherFactory::register_creator< Circle >( "circle" );
    OtherFactory::register_creator< Square >( "square" );
    auto keys = OtherFactory::list_creators();
    std::sort( keys.begin(), keys.end() );
    EXPECT_EQ( keys, ( std::vector< std::string >{ "circle", "square" } ) );
    EXPECT_FALSE( ShapeFactory::has_creator( quarn::MeshImpl{ "circle" } ) );
    int nb_built{ 0 };
    EXPECT_EQ( OtherFactory::create( "circle", "", nb_built )->describe(),
               "circle" );
}
