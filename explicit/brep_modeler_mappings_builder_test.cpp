/*
 * Checks the mappings builder against a cube solid whose records are written by hand, so the
 * expected result is known exactly. The fixture places listed objects and an unlisted one on the
 * same solid elements. The first test converts a clone of that solid, optionally erases one
 * conversion entry, builds the mappings and compares them with what the conversion returned. The
 * second test passes indices just past the end of the solid. The two tests expect different
 * exception types, one for a missing conversion entry and one for a bad index.
 */
#include <absl/container/flat_hash_set.h>
#include <background/solid/testing/background_fixtures.h>
#include <conversion/convert_mesh_elements.h>
#include <explicit/brep_modeler_mappings_builder.h>
#include <explicit/explicit_brep_library.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    using quarn::index_t;

    /// A 3^3 cube solid with hand-made records around its inner vertex
    /// (1, 1, 1): point set P on it and on (2, 2, 2), curve C on the edge
    /// from it to (1, 1, 2), surface S on the facet {(1, 1, 1), (2, 1, 1),
    /// (2, 2, 1)}, and records of U, an object in no list, on that edge,
    /// that facet and the vertex (2, 1, 1).
    struct MappingsBuilderTestSolid
    {
        // The default member initialisers have already run when this body starts, so the vertex
        // indices and identifiers are ready. The edge and facet indices have to be looked up,
        // since they follow the solid's own numbering.
        MappingsBuilderTestSolid()
          : background{ quarn::test::make_background(
              quarn::test::make_cube( 3 ) ) }
        {
            quarn::ExplicitBRepLibrary::initialize();
            const auto& solid = *background.solid;
            auto& builder = *background.builder;
            edge = quarn::test::edge_index( solid, centre, above );
            facet = quarn::test::facet_index( solid, centre, side, corner );
            // The arguments are the object, its own element or vertex number and the solid element
            // that carries it. Point set vertex 0 lies on the vertex the tests list, and vertex 1
            // on one they do not.
            builder.add_macro_vertex_info( point_set, 0, centre );
            builder.add_macro_vertex_info( point_set, 1, off );
            // The curve is a single edge, recorded together with its two end vertices. Vertex 0
            // shares its solid vertex with point set vertex 0 and surface vertex 0, so three kinds
            // of record meet there.
            builder.add_macro_edge_info(
              curve, 0, std::vector< index_t >{ edge } );
            builder.add_macro_vertex_info( curve, 0, centre );
            builder.add_macro_vertex_info( curve, 1, above );
            builder.add_macro_facet_info(
              surface, 0, std::vector< index_t >{ facet } );
            builder.add_macro_vertex_info( surface, 0, centre );
            builder.add_macro_vertex_info( surface, 1, side );
            builder.add_macro_vertex_info( surface, 2, corner );
            // The unlisted object uses element number 0 on the same edge and facet as the curve
            // and the surface. The builder thus meets its records while handling listed elements
            // and has to drop them by identifier.
            builder.add_macro_edge_info(
              unknown, 0, std::vector< index_t >{ edge } );
            builder.add_macro_facet_info(
              unknown, 0, std::vector< index_t >{ facet } );
            builder.add_macro_vertex_info( unknown, 0, side );
        }

        quarn::Point< 3 > point( index_t vertex ) const
        {
            return background.solid->point( vertex );
        }

        quarn::test::BackgroundFixture background;
        // The first argument repeats the size given to make_cube, and the two must change together
        // or the indices would name other vertices.
        const index_t centre{ quarn::test::cube_vertex( 3, 1, 1, 1 ) };
        const index_t above{ quarn::test::cube_vertex( 3, 1, 1, 2 ) };
        const index_t side{ quarn::test::cube_vertex( 3, 2, 1, 1 ) };
        const index_t corner{ quarn::test::cube_vertex( 3, 2, 2, 1 ) };
        const index_t off{ quarn::test::cube_vertex( 3, 2, 2, 2 ) };
        index_t edge{ quarn::NO_ID };
        index_t facet{ quarn::NO_ID };
        // The tests rely on these four identifiers being different from one another, since the
        // identifier alone decides whether a record is mapped.
        const quarn::uuid point_set;
        const quarn::uuid curve;
        const quarn::uuid surface;
        const quarn::uuid unknown;
    };

    /// Which conversion entry a case removes before building the mappings.
    enum struct MappingsBuilderTestRemoval
    {
        none,
        // The first three removals erase an entry from the element mappings, the last one from the
        // solid vertex to unique vertex mapping.
        corner_element,
        line_element,
        surface_element,
        corner_unique_vertex
    };

    // Every case with a removal also lists the elements. With empty lists nothing would be looked
    // up, so the missing entry would go unnoticed.
    struct MappingsBuilderTestCase
    {
        std::string name;
        bool listed;
        MappingsBuilderTestRemoval removal;
    };

    // Turns outputs into a set so that comparisons depend neither on order nor on repeats.
    absl::flat_hash_set< quarn::MeshElement > mappings_builder_test_set(
      const absl::InlinedVector< quarn::MeshElement, 1 >& elements )
    {
        return { elements.begin(), elements.end() };
    }

    /// The record is in no element or vertex mapping, and the object in
    /// no component mapping when asked.
    void expect_mappings_builder_test_unmapped(
      const quarn::ModelMappings& mappings,
      const quarn::uuid& object,
      index_t element,
      bool object_unmapped )
    {
        // The same pair is tried as an element key and as a vertex key, so one call covers, for
        // example, edge 0, facet 0 and vertex 0 of the object.
        const auto& elements = mappings.mesh_elements_mapping;
        const auto& vertices = mappings.mesh_vertices_mapping;
        for ( const auto* mapping :
              { &elements.corners, &elements.lines, &elements.surfaces } )
        {
            EXPECT_FALSE( mapping->has_mapping_input( { object, element } ) );
        }
        for ( const auto* mapping :
              { &vertices.corners, &vertices.lines, &vertices.surfaces } )
        {
            EXPECT_FALSE( mapping->has_mapping_input( { object, element } ) );
        }
        for ( const auto& [type, mapping] : mappings.component_mapping )
        {
            // The component check is skipped when object_unmapped is false. Point set vertex 1
            // needs this: it is unmapped itself, while the point set does have a component through
            // its vertex 0.
            EXPECT_TRUE( !object_unmapped ||
                         !mapping.has_mapping_input( object ) )
              << type.get();
        }
    }
} // namespace

// Six cases run through one body: empty lists, a full listing and four listings with one
// conversion entry erased. The cases that must throw and the empty one leave the loop early, so
// the detailed checks at the end apply to the full listing alone.
TEST( BRepModelerMappingsBuilder, maps_the_records_of_listed_objects_only )
{
    using Removal = MappingsBuilderTestRemoval;
    const std::vector< MappingsBuilderTestCase > cases{
        { "empty lists", false, Removal::none },
        { "listed elements", true, Removal::none },
        { "corner without element", true, Removal::corner_element },
        { "line edge without element", true, Removal::line_element },
        { "surface facet without element", true, Removal::surface_element },
        { "corner without unique vertex", true,
          Removal::corner_unique_vertex },
    };
    for ( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        const MappingsBuilderTestSolid fixture;
        quarn::SolidElementsIndices indices;
        // When the case lists nothing, all three index lists stay empty and the conversion
        // receives empty lists too.
        if ( test_case.listed )
        {
            indices = { { fixture.centre }, { fixture.edge },
                        { fixture.facet } };
        }
        // The conversion works on a clone, while the builder later reads the records from the
        // fixture's own solid. The indices therefore have to mean the same elements in both.
        auto copy = fixture.background.solid->clone_solid();
        auto converted = quarn::convert_solid_elements_into_brep(
          *copy, indices.vertices, indices.edges, indices.facets );
        // A reference, so the erasures below change the very mappings that are handed to the
        // builder.
        auto& elements = converted.mesh_elements;
        switch ( test_case.removal )
        {
        case Removal::none:
            break;
        case Removal::corner_element:
            elements.corners.erase_in( fixture.centre );
            break;
        case Removal::line_element:
            elements.lines.erase_in( fixture.edge );
            break;
        case Removal::surface_element:
            elements.surfaces.erase_in( fixture.facet );
            break;
        case Removal::corner_unique_vertex:
            converted.vertices.erase_in( fixture.centre );
            break;
        }
        // The fourth identifier of the fixture is left out of all three lists on purpose; this is
        // what makes its records foreign to the builder.
        const std::vector< quarn::uuid > point_sets{ fixture.point_set };
        const std::vector< quarn::uuid > curves{ fixture.curve };
        const std::vector< quarn::uuid > surfaces{ fixture.surface };
        quarn::BRepModelerMappingsBuilder builder{ converted.brep, point_sets,
                                                   curves, surfaces };
        // The erased element entries are missed when listed elements are mapped, the erased unique
        // vertex only later, in the pass over point set vertices. Both must surface as
        // std::out_of_range.
        if ( test_case.removal != Removal::none )
        {
            EXPECT_THROW( (void) builder.build_mappings_from_background(
                            *fixture.background.solid, indices,
                            converted.vertices, elements ),
                          std::out_of_range );
            continue;
        }
        const auto mappings = builder.build_mappings_from_background(
          *fixture.background.solid, indices, converted.vertices, elements );
        // Records of no listed object, and point set vertices off the
        // listed corners, are mapped nowhere.
        expect_mappings_builder_test_unmapped(
          mappings, fixture.unknown, 0, true );
        expect_mappings_builder_test_unmapped(
          mappings, fixture.point_set, 1, false );
        const auto& element_mapping = mappings.mesh_elements_mapping;
        const auto& vertex_mapping = mappings.mesh_vertices_mapping;
        if ( !test_case.listed )
        {
            // No list means no component entry at all, not three empty ones. The vertex mappings
            // must be empty as well, although the pass for curve and surface vertices still walks
            // the whole solid.
            EXPECT_EQ( mappings.component_mapping.size(), 0u );
            for ( const auto* mapping :
                  { &element_mapping.corners, &element_mapping.lines,
                    &element_mapping.surfaces } )
            {
                EXPECT_EQ( mapping->size_in(), 0u );
            }
            for ( const auto* mapping :
                  { &vertex_mapping.corners, &vertex_mapping.lines,
                    &vertex_mapping.surfaces } )
            {
                EXPECT_EQ( mapping->size_in(), 0u );
            }
            continue;
        }
        const auto& model = converted.brep;
        // The conversion's own output serves as the expected value, so the test needs no
        // assumption about identifiers in the new model.
        const auto& corner = elements.corners.in2out( fixture.centre );
        ASSERT_EQ( corner.size(), 1u );
        EXPECT_EQ( element_mapping.corners.in2out( { fixture.point_set, 0 } ),
                   corner );
        // The point set vertex goes to vertex 0 of the corner's mesh, in the same mesh that the
        // element mapping names.
        EXPECT_EQ( vertex_mapping.corners.in2out( { fixture.point_set, 0 } ),
                   ( absl::InlinedVector< quarn::MeshVertex, 1 >{
                     { corner[0].mesh_id, 0 } } ) );
        // The curve starts at this solid vertex too, so line vertices exist there. The point set
        // vertex must still be kept out of the line mapping.
        EXPECT_FALSE(
          vertex_mapping.lines.has_mapping_input( { fixture.point_set, 0 } ) );
        EXPECT_EQ( mappings.component_mapping
                     .mapping( quarn::Corner< 3 >::component_type_static() )
                     .in2out( fixture.point_set )
                     .size(),
                   1u );
        // The curve edge and the surface triangle became what the listed
        // edge and facet became; their components are those elements'.
        const std::vector< std::tuple< std::string,
                                       const quarn::GenericMapping<
                                         quarn::MeshElement >*,
                                       quarn::MeshElement,
                                       absl::flat_hash_set< quarn::MeshElement >,
                                       quarn::uuid > >
          element_cases{
              { "Line", &element_mapping.lines, { fixture.curve, 0 },
                mappings_builder_test_set(
                  elements.lines.in2out( fixture.edge ) ),
                fixture.curve },
              { "Surface", &element_mapping.surfaces, { fixture.surface, 0 },
                mappings_builder_test_set(
                  elements.surfaces.in2out( fixture.facet ) ),
                fixture.surface },
          };
        for ( const auto& [type, mapping, input, expected, object] :
              element_cases )
        {
            SCOPED_TRACE( type );
            // Guards the comparison that follows, since two empty sets would compare equal and
            // prove nothing.
            EXPECT_FALSE( expected.empty() );
            EXPECT_EQ( mappings_builder_test_set( mapping->in2out( input ) ),
                       expected );
            absl::flat_hash_set< quarn::uuid > components;
            for ( const auto& output : expected )
            {
                // Derives the expected components from the expected elements: the object must be
                // mapped to exactly the meshes that hold its elements.
                components.insert( output.mesh_id );
            }
            // The name in the table doubles as the component type, so it has to be spelled exactly
            // like the type's own name.
            const auto& found =
              mappings.component_mapping.mapping( quarn::ComponentType{ type } )
                .in2out( object );
            EXPECT_EQ( ( absl::flat_hash_set< quarn::uuid >{ found.begin(),
                                                            found.end() } ),
                       components );
        }
        // Curve and surface vertices go to the line and surface vertices at
        // their solid vertex, the one carrying the corner included.
        const std::vector< std::tuple< quarn::uuid, index_t, index_t > >
          line_vertices{ { fixture.curve, 0, fixture.centre },
                         { fixture.curve, 1, fixture.above } };
        // The vertex numbers in the new model are not known beforehand, so the targets are checked
        // by position. Curve vertex 1, for instance, must lead to line vertices located at the
        // solid vertex `above`.
        for ( const auto& [object, vertex, solid_vertex] : line_vertices )
        {
            const auto& targets = vertex_mapping.lines.in2out( { object, vertex } );
            // Without this check an empty target list would skip the loop and pass.
            EXPECT_FALSE( targets.empty() );
            for ( const auto& target : targets )
            {
                EXPECT_EQ(
                  model.line( target.component_id ).mesh().point( target.vertex ),
                  fixture.point( solid_vertex ) );
            }
        }
        const std::vector< std::tuple< quarn::uuid, index_t, index_t > >
          surface_vertices{ { fixture.surface, 0, fixture.centre },
                            { fixture.surface, 1, fixture.side },
                            { fixture.surface, 2, fixture.corner } };
        for ( const auto& [object, vertex, solid_vertex] : surface_vertices )
        {
            // Surface vertex 1 shares its solid vertex with a vertex record of the unlisted
            // object, and vertex 0 shares its own with the point set and the curve, so the mapping
            // has to pick out the surface's record each time.
            const auto& targets =
              vertex_mapping.surfaces.in2out( { object, vertex } );
            EXPECT_FALSE( targets.empty() );
            for ( const auto& target : targets )
            {
                EXPECT_EQ( model.surface( target.component_id )
                             .mesh()
                             .point( target.vertex ),
                           fixture.point( solid_vertex ) );
            }
        }
    }
}

// With n vertices the valid indices are 0 to n - 1, so n is the smallest one to be refused. The
// same holds for edges and facets, and each case puts one such index in one list.
TEST( BRepModelerMappingsBuilder, refuses_a_listed_index_past_the_solid )
{
    const MappingsBuilderTestSolid fixture;
    auto copy = fixture.background.solid->clone_solid();
    // Converting with empty lists yields a valid model and mappings to pass in without listing any
    // element. The index check has to fire before those mappings are consulted.
    const auto converted =
      quarn::convert_solid_elements_into_brep( *copy, {}, {}, {} );
    // The builder knows no object, so the expected exception cannot come from mapping a record.
    quarn::BRepModelerMappingsBuilder builder{ converted.brep, {}, {}, {} };
    const auto& solid = *fixture.background.solid;
    const std::vector< quarn::SolidElementsIndices > cases{
        { { solid.nb_vertices() }, {}, {} },
        { {}, { solid.edges().nb_edges() }, {} },
        { {}, {}, { solid.facets().nb_facets() } },
    };
    for ( const auto& indices : cases )
    {
        EXPECT_THROW( (void) builder.build_mappings_from_background(
                        solid, indices, converted.vertices,
                        converted.mesh_elements ),
                      quarn::KernovaException );
    }
}
