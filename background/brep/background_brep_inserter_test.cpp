/*
 * Runs the isovalue inserter on models built from cube blocks and checks the cut meshes. Each
 * model first receives a linear field on its block vertices, then is moved into a background
 * model, since the inserter reads the field from the block meshes. Being linear, the field is
 * reproduced by interpolation at the cut points up to rounding, so its isovalues are planes and
 * the results can be tested directly. The tests cover full cuts with matching records across
 * blocks, refused fields and an empty isovalue list, and crossings that fall on existing vertices.
 */
#include <absl/container/flat_hash_set.h>
#include <background/brep/background_brep_inserter.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::internal::BackgroundBRep;
    using quarn::internal::BackgroundBRepInserter;

    constexpr auto FIELD = "field";

    // The storage is a template template parameter, so one body fills both the variable and the
    // sparse attribute. The model is const, yet the attribute manager reached through its const
    // mesh still lets the field be created and written.
    template < template < typename > class Storage >
    void isovalue_inserter_add_field_in( const quarn::BRep& model, bool interpolable )
    {
        for ( const auto& block : model.blocks() )
        {
            const auto& mesh = block.get_mesh();
            // The last flag decides whether the field is interpolable. The inserter demands that,
            // so passing false here is how the refusal test gets its bad field.
            auto field =
              mesh.vertex_attribute_manager()
                .find_or_create_attribute< Storage, double >(
                  FIELD, 0., { false, interpolable } );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& p = mesh.point( v );
                // On a unit cube this gives 0 at the origin, 1 at (1, 0, 0) and 6 at (1, 1, 1),
                // the smallest and largest values being at opposite corners.
                field->set_value( v, p.value( 0 ) + 2 * p.value( 1 ) +
                                       3 * p.value( 2 ) );
            }
        }
    }

    /// The linear field x + 2 y + 3 z on every block vertex, in a variable
    /// or a sparse attribute.
    void add_field(
      const quarn::BRep& model, bool interpolable = true, bool sparse = false )
    {
        if ( sparse )
        {
            isovalue_inserter_add_field_in< quarn::SparseAttribute >( model, interpolable );
        }
        else
        {
            isovalue_inserter_add_field_in< quarn::VariableAttribute >( model, interpolable );
        }
    }

    // Sums signed volumes over all blocks, so an inverted tetrahedron lowers the total. The cast
    // is to a reference and throws std::bad_cast if a block mesh is not a tetrahedral solid.
    double total_volume( const quarn::BRep& model )
    {
        double volume{ 0 };
        for ( const auto& block : model.blocks() )
        {
            const auto& mesh = block.get_mesh();
            for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                volume += quarn::tetrahedron_signed_volume(
                  dynamic_cast< const quarn::TetrahedralSolid< 3 >& >( mesh )
                    .tetrahedron( t ) );
            }
        }
        return volume;
    }

    // Turns the outcome of a run into a string that can be compared. Only KernovaException is
    // caught, so another exception type escapes and fails the test. The inserter is a temporary
    // that is gone before the function returns, which leaves the model free for the next editor.
    std::string inserter_message_of( BackgroundBRep& brep,
                            absl::Span< const double > isovalues,
                            const char* name = FIELD )
    {
        try
        {
            BackgroundBRepInserter{ brep }.insert_scalar_function_isovalues(
              name, isovalues );
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "no exception";
    }

    TEST( BackgroundBRepInserter, CutsEveryBlockAlongEveryIsovalue )
    {
      // The model is built anew in each pass because it is moved into the background model.
      for ( const bool sparse : { false, true } )
      {
        SCOPED_TRACE( sparse ? "sparse field" : "variable field" );
        auto model = quarn::test::cube_blocks_brep( 3, 2, 0.2 );
        add_field( model, true, sparse );
        BackgroundBRep brep{ std::move( model ) };
        const auto volume = total_volume( brep );
        const std::vector< double > isovalues{ 2.5, 7, 7.3, 11.01 };
        BackgroundBRepInserter{ brep }.insert_scalar_function_isovalues(
          FIELD, isovalues );

        // Splitting an edge only subdivides tetrahedra, so the total must stay the same up to
        // rounding. Opposite errors could cancel in this sum, which is why each tetrahedron is
        // also tested for a positive volume below.
        EXPECT_NEAR( total_volume( brep ), volume, 1e-9 );
        for ( const auto& block : brep.blocks() )
        {
            const auto& solid = brep.background_solid( block );
            // The activity attribute must be gone once the inserter has cleaned the model.
            EXPECT_FALSE( solid.polyhedron_attribute_manager().attribute_exists(
              "quarn_active" ) );
            const auto field =
              solid.vertex_attribute_manager().find_attribute< double >( FIELD );
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                EXPECT_GT( quarn::tetrahedron_signed_volume( solid.tetrahedron( t ) ),
                           0 );
                for ( const auto& edge : solid.polyhedron_edges_vertices( t ) )
                {
                    for ( const auto c : isovalues )
                    {
                        // A negative product means the edge still crosses the isovalue. With 2.5,
                        // ends of 2 and 3 give -0.25 and fail, while ends of 2.5 and 3 give 0 and
                        // pass, as an edge may touch the surface at its end.
                        EXPECT_FALSE( ( field->value( edge[0] ) - c ) *
                                        ( field->value( edge[1] ) - c ) <
                                      0 );
                    }
                }
            }
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                // Exact equality works here because the inserter writes the isovalue itself on the
                // vertices of the surface instead of leaving an interpolated value there.
                const auto on = std::count( isovalues.begin(), isovalues.end(),
                                            field->value( v ) );
                index_t nb_pieces{ 0 };
                for ( const auto& entry : solid.component_vertices( v ) )
                {
                    // The entries name a piece only, with no vertex of it, as no mesh of the
                    // isovalue surface exists to index.
                    EXPECT_EQ( entry.vertex, NO_ID );
                    nb_pieces++;
                }
                if ( on > 0 )
                {
                    EXPECT_GT( nb_pieces, 0 ) << "vertex " << v;
                }
            }
        }
        // A vertex of the cut plane carries the same pieces in both blocks.
        for ( index_t u = 0; u < brep.nb_unique_vertices(); u++ )
        {
            // Holds one set per copy of the unique vertex. Every copy is looked up as a block
            // vertex, so the model's unique vertices must have copies in blocks only.
            std::vector< absl::flat_hash_set< quarn::uuid > > pieces;
            for ( const auto& copy : brep.component_mesh_vertices( u ) )
            {
                auto& set = pieces.emplace_back();
                for ( const auto& entry : brep.component_vertices(
                        brep.block( copy.component_id.id() ), copy.vertex ) )
                {
                    set.insert( entry.component_id );
                }
            }
            for ( const auto& set : pieces )
            {
                EXPECT_EQ( set, pieces.front() ) << "unique vertex " << u;
            }
        }
        quarn::model_checks::expect_copies_at_one_point( brep );
      }
    }

    TEST( BackgroundBRepInserter, RefusesBadFieldsAndLogsEvenWithoutIsovalue )
    {
        const std::vector< double > isovalues{ 1 };
        {
            quarn::test::BackgroundBRepFixture empty{ quarn::BRep{} };
            // The fixture's modifier is released first, because no other editor may work on the
            // model beside the inserter.
            empty.modifier.reset();
            EXPECT_EQ( inserter_message_of( empty.brep, isovalues ),
                       "[BackgroundBRepInserter:insert_scalar_function_isovalues] "
                       "Given scalar function does not exist in the background "
                       "brep." );
        }
        auto model = quarn::test::cube_blocks_brep( 2, 2 );
        add_field( model, false );
        BackgroundBRep brep{ std::move( model ) };
        // The same model serves both refusals, since these errors are raised before any change.
        EXPECT_EQ( inserter_message_of( brep, isovalues, "missing" ),
                   "[AttributeManager::find_attribute] You have to create an "
                   "attribute before using it. See find_or_create_attribute "
                   "method and derived classes of ReadOnlyAttribute." );
        // No block has an interpolable field, so the message is expected to name the first block
        // in model order.
        const auto& first = *brep.blocks().begin();
        EXPECT_EQ( inserter_message_of( brep, isovalues ),
                   "[BackgroundBRepInserter::insert_scalar_function_isovalues] "
                   "Given scalar function is not interpolable on Block " +
                     first.id().string() );

        auto plain = quarn::test::cube_blocks_brep( 2, 2 );
        add_field( plain );
        BackgroundBRep cut{ std::move( plain ) };
        const auto nb_tetrahedra = cut.blocks().begin()->get_mesh().nb_polyhedra();
        // The capture must exist before the run and include the info level to see the message. An
        // empty list still logs once but splits nothing.
        quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::info };
        BackgroundBRepInserter{ cut }.insert_scalar_function_isovalues( FIELD, {} );
        EXPECT_EQ( capture.count( "Inserting isovalues in background BRep" ), 1 );
        EXPECT_EQ( cut.blocks().begin()->get_mesh().nb_polyhedra(), nb_tetrahedra );
    }

    TEST( BackgroundBRepInserter, SnapsCrossingsCloseToAnEnd )
    {
        auto model = quarn::test::cube_blocks_brep( 1, 1 );
        add_field( model );
        BackgroundBRep brep{ std::move( model ) };
        const auto& block = *brep.blocks().begin();
        const auto nb_vertices = block.get_mesh().nb_vertices();
        // Vertex 0 has value 0, its neighbours at least 1: the crossing of
        // 1e-7 lies within 1e-6 of vertex 0. The value 6 is exactly that of
        // vertex (1, 1, 1), the largest.
        const std::vector< double > isovalues{ 1e-7, 6 };
        BackgroundBRepInserter{ brep }.insert_scalar_function_isovalues(
          FIELD, isovalues );
        const auto& solid = brep.background_solid( block );
        // Neither isovalue adds a vertex: 1e-7 is taken by vertex 0, and no edge has an end above
        // 6.
        EXPECT_EQ( solid.nb_vertices(), nb_vertices );
        const auto field =
          solid.vertex_attribute_manager().find_attribute< double >( FIELD );
        // Vertices are looked up after the run because cleaning renumbers the indices.
        const auto origin = quarn::test::block_vertex( brep, block, 0 );
        // The value was 0 before the run, so this shows that snapping overwrites the field with
        // the isovalue.
        EXPECT_EQ( field->value( origin ), 1e-7 );
        EXPECT_EQ( solid.component_vertices( origin ).size(), 1 );
        const auto top = quarn::test::block_vertex(
          brep, block, quarn::test::cube_vertex( 1, 1, 1, 1 ) );
        EXPECT_EQ( field->value( top ), 6 );
        // The vertex is recorded although no edge was split there, because lying exactly on the
        // isovalue is enough.
        EXPECT_EQ( solid.component_vertices( top ).size(), 1 );
    }
} // namespace
