#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/local_result_check.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <string>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    /// S1 = (0,0,0), (2,0,0), (0,2,0) crossed by S2 = (0.5,-0.5,-1),
    /// (0.5,-0.5,1), (0.5,1.5,0) along (0.5,0,0)-(0.5,1.5,0), the second end
    /// lying on S1's border; background vertices numbered as below.
    struct LocalCheckTestScene
    {
        LocalCheckTestScene()
        {
            quarn::ExplicitBRepLibrary::initialize();
            modeler.add_triangulated_surface( *qet::make_surface(
              { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 } }, { { 0, 1, 2 } } ) );
            modeler.add_triangulated_surface( *qet::make_surface(
              { { 0.5, -0.5, -1 }, { 0.5, -0.5, 1 }, { 0.5, 1.5, 0 } },
              { { 0, 1, 2 } } ) );
        }

        const quarn::uuid& surface( index_t s ) const
        {
            return modeler.impl().surfaces[s]->id();
        }

        /// A piece of polygon 0 of surface s, with the background vertices
        /// `origins` of the listed points.
        void add_piece( index_t s,
                        const std::vector< index_t >& origins,
                        const std::vector< std::array< index_t, 3 > >& triangles )
        {
            auto& piece =
              result.surfaces[surface( s )].try_emplace( 0, 0 ).first->second;
            for ( const auto origin : origins )
            {
                const auto vertex =
                  piece.builder->create_point( quarn::Point< 3 >{ points[origin] } );
                piece.vertex_origin->set_value( vertex, origin );
            }
            for ( const auto& triangle : triangles )
            {
                piece.builder->create_triangle( triangle );
            }
        }

        /// S1 cut along the crossing; S2 cut there too, or left whole.
        void add_pieces( bool cut_second )
        {
            add_piece( 0, { 0, 1, 2, 3, 4 }, { { 0, 3, 4 }, { 0, 4, 2 }, { 3, 1, 4 } } );
            if ( cut_second )
            {
                add_piece( 1, { 5, 6, 4, 3 }, { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } );
            }
            else
            {
                add_piece( 1, { 5, 6, 4 }, { { 0, 1, 2 } } );
            }
        }

        std::string failure() const
        {
            try
            {
                quarn::detail::check_local_result( modeler.impl(), result );
            }
            catch ( const quarn::KernovaException& error )
            {
                return error.what();
            }
            return {};
        }

        std::vector< std::array< double, 3 > > points{
            { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 0.5, 0, 0 },
            { 0.5, 1.5, 0 }, { 0.5, -0.5, -1 }, { 0.5, -0.5, 1 }
        };
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        quarn::LocalStrategyResult result;
    };
} // namespace

TEST( LocalResultCheck, RefusesMeshesThatWouldNotBeConformal )
{
    struct Case
    {
        const char* name;
        /// Part of the message, or empty when the meshes pass.
        const char* failure;
    };
    const std::vector< Case > cases{
        { "conformal pieces", "" },
        { "vertex lifted off its polygon", "lies 1e-05 away from it" },
        { "crossing not cut into the second piece", "surfaces of the group cross" },
        { "curve piercing a piece", "curve of the group crosses a surface" },
        { "point 5e-7 above a piece", "point of the remodelled meshes lies within 1e-6" },
        { "curve along the crossing", "" },
    };
    for ( const auto& test : cases )
    {
        const std::string name{ test.name };
        SCOPED_TRACE( name );
        LocalCheckTestScene scene;
        if ( name == "vertex lifted off its polygon" )
        {
            scene.points[2] = { 0, 2, 1e-5 };
        }
        scene.add_pieces( name != "crossing not cut into the second piece" );
        if ( name == "curve piercing a piece" || name == "curve along the crossing" )
        {
            const auto piercing = name == "curve piercing a piece";
            auto& curve = scene.result.curves[quarn::uuid{}];
            curve.builder->create_point( quarn::Point< 3 >{
              piercing ? std::array< double, 3 >{ 1, 0.2, -1 } : scene.points[3] } );
            curve.builder->create_point( quarn::Point< 3 >{
              piercing ? std::array< double, 3 >{ 1, 0.2, 1 } : scene.points[4] } );
            curve.builder->create_edge( 0, 1 );
        }
        if ( name == "point 5e-7 above a piece" )
        {
            auto& points = scene.result.point_sets[quarn::uuid{}];
            points.builder->create_point( quarn::Point< 3 >{ { 1, 0.2, 5e-7 } } );
        }
        const auto failure = scene.failure();
        if ( std::string{ test.failure }.empty() )
        {
            EXPECT_EQ( failure, "" );
        }
        else
        {
            EXPECT_NE( failure.find( test.failure ), std::string::npos ) << failure;
        }
    }
}
