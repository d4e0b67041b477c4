/*
 * Compares a built model with the meshes it came from and reports through googletest expectations,
 * so nothing is returned. check_bookkeeping starts from the input meshes, follows the element and
 * vertex mappings into the model and compares the points at both ends; it then walks the model's
 * unique vertices and surface vertices. check_blocks needs no mapping: it looks at volumes and at
 * how surfaces relate to blocks. The small helpers above them fetch points and compare them
 * regardless of order.
 */
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <kernova/model/mapping.h>
#include <kernova/model/section.h>
#include <vector>

/// Checks of the bookkeeping of a model built from meshes: the mappings
/// relate elements and vertices at the same points, the copies of a unique
/// vertex agree, and every model surface vertex comes from an input vertex.
namespace quarn::conversion_checks
{
    // The tolerance is an absolute length, whatever the size of the model, so inputs with very
    // large or very small coordinates make this test relatively stricter or looser.
    template< index_t dimension >
    bool close( const Point< dimension >& a, const Point< dimension >& b )
    {
        return Vector< dimension >{ a, b }.length() <= 1e-6;
    }

    // Looks the vertex up in the mesh of the component it names, which lets copies on different
    // kinds of component be compared. Anything that is neither a surface nor a line is read as a
    // corner, so callers with block vertices must deal with those first.
    template< typename Model >
    auto vertex_point( const Model& model, const ComponentMeshVertex& vertex )
    {
        const auto& type = vertex.component_id.type().get();
        const auto& id = vertex.component_id.id();
        if ( type == "Surface" )
        {
            return model.surface( id ).mesh().point( vertex.vertex );
        }
        if ( type == "Line" )
        {
            return model.line( id ).mesh().point( vertex.vertex );
        }
        // EXPECT is used since ASSERT needs a function returning void. An unexpected type is
        // recorded as a failure, and the corner lookup below still runs.
        EXPECT_EQ( type, "Corner" );
        return model.corner( id ).mesh().point( vertex.vertex );
    }

    // Returns the points sorted, which drops the starting vertex and the orientation: a polygon
    // listed the other way round gives the same result.
    template< index_t dimension >
    std::vector< Point< dimension > > polygon_points(
      const SurfaceMesh< dimension >& mesh,
      index_t polygon )
    {
        std::vector< Point< dimension > > points;
        for ( const auto vertex : mesh.polygon_vertices( polygon ) )
        {
            points.push_back( mesh.point( vertex ) );
        }
        std::sort( points.begin(), points.end() );
        return points;
    }

    // A size mismatch leaves this function only; the caller goes on with its next element.
    template< index_t dimension >
    void expect_same_points( const std::vector< Point< dimension > >& lhs,
                             const std::vector< Point< dimension > >& rhs )
    {
        // Matched as sets: points 1e-6 apart may sort in either order.
        ASSERT_EQ( lhs.size(), rhs.size() );
        // True when each point of the first list has a close one in the second. One direction is
        // not enough with repeated points: {a, a, b} is covered by {a, b, c}, but c has no partner
        // the other way.
        const auto covered = []( const auto& from, const auto& to ) {
            return std::all_of( from.begin(), from.end(), [&]( const auto& point ) {
                return std::any_of( to.begin(), to.end(), [&]( const auto& other ) {
                    return close( point, other );
                } );
            } );
        };
        EXPECT_TRUE( covered( lhs, rhs ) && covered( rhs, lhs ) );
    }

    // The inputs are non-owning pointers and must not be null. Surface polygons, surface vertices
    // and curve edges may be unmapped and are then passed over; curve vertices and points are
    // looked up directly, so they are expected to be mapped.
    template< typename Model >
    void check_bookkeeping(
      const Model& model,
      const ModelMappings& mappings,
      const std::vector< const PointSet< Model::dim >* >& points,
      const std::vector< const EdgedCurve< Model::dim >* >& curves,
      const std::vector< const SurfaceMesh< Model::dim >* >& surfaces )
    {
        constexpr auto dimension = Model::dim;
        const auto& elements = mappings.mesh_elements_mapping;
        const auto& vertices = mappings.mesh_vertices_mapping;
        for ( const auto* input : surfaces )
        {
            for ( index_t p = 0; p < input->nb_polygons(); p++ )
            {
                // A polygon without an image does not fail, so this loop shows that the mapped
                // polygons are right, not that all of them were kept.
                if ( !elements.surfaces.has_mapping_input(
                       { input->id(), p } ) )
                {
                    continue;
                }
                // Each image must have the same points as the whole input polygon, so this check
                // suits conversions that copy polygons, not ones that cut them into pieces.
                for ( const auto& target :
                      elements.surfaces.in2out( { input->id(), p } ) )
                {
                    expect_same_points(
                      polygon_points( *input, p ),
                      polygon_points( model.surface( target.mesh_id ).mesh(),
                                      target.element_id ) );
                }
            }
            for ( index_t v = 0; v < input->nb_vertices(); v++ )
            {
                if ( !vertices.surfaces.has_mapping_input(
                       { input->id(), v } ) )
                {
                    continue;
                }
                for ( const auto& target :
                      vertices.surfaces.in2out( { input->id(), v } ) )
                {
                    EXPECT_TRUE( close( input->point( v ),
                                        model.surface( target.component_id )
                                          .mesh()
                                          .point( target.vertex ) ) );
                }
            }
        }
        for ( const auto* input : curves )
        {
            for ( index_t e = 0; e < input->nb_edges(); e++ )
            {
                if ( !elements.lines.has_mapping_input( { input->id(), e } ) )
                {
                    continue;
                }
                for ( const auto& target :
                      elements.lines.in2out( { input->id(), e } ) )
                {
                    const auto& line = model.line( target.mesh_id ).mesh();
                    std::vector< Point< dimension > > expected;
                    std::vector< Point< dimension > > found;
                    // Both ends are gathered before comparing, so a model line may run along the
                    // edge in the opposite direction.
                    for ( const local_index_t end : { 0, 1 } )
                    {
                        expected.push_back(
                          input->point( input->edge_vertex( { e, end } ) ) );
                        found.push_back( line.point(
                          line.edge_vertex( { target.element_id, end } ) ) );
                    }
                    std::sort( expected.begin(), expected.end() );
                    std::sort( found.begin(), found.end() );
                    expect_same_points( expected, found );
                }
            }
            for ( index_t v = 0; v < input->nb_vertices(); v++ )
            {
                for ( const auto& target :
                      vertices.lines.in2out( { input->id(), v } ) )
                {
                    EXPECT_TRUE( close( input->point( v ),
                                        model.line( target.component_id )
                                          .mesh()
                                          .point( target.vertex ) ) );
                }
            }
        }
        for ( const auto* input : points )
        {
            for ( index_t v = 0; v < input->nb_vertices(); v++ )
            {
                // The index of the input point serves as element id here and as vertex id in the
                // vertex mapping below.
                const auto& corners =
                  elements.corners.in2out( { input->id(), v } );
                // Guards the reads of corners[0]. A failure returns from the whole function, so
                // the checks further down do not run.
                ASSERT_EQ( corners.size(), 1u );
                EXPECT_TRUE( close(
                  input->point( v ),
                  model.corner( corners[0].mesh_id ).mesh().point( 0 ) ) );
                for ( const auto& target :
                      vertices.corners.in2out( { input->id(), v } ) )
                {
                    // The two mappings are filled separately, so they must name the same corner
                    // for the same point.
                    EXPECT_EQ( target.component_id, corners[0].mesh_id );
                }
            }
        }
        // The copies of a unique vertex lie at one point, exactly.
        for ( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            const auto& copies = model.component_mesh_vertices( u );
            for ( const auto& copy : copies )
            {
                // Compared with == and not close(), so a difference of one rounding step between
                // two copies fails. With no copies the loop body is not entered, and front() is
                // not called on an empty list.
                EXPECT_EQ( vertex_point( model, copy ),
                           vertex_point( model, copies.front() ) );
            }
        }
        // Every model surface vertex comes from an input surface vertex.
        for ( const auto& surface : model.surfaces() )
        {
            // Goes from the model back to the inputs, which catches vertices that the forward
            // loops above cannot reach. Only the existence of an origin is tested, not its
            // position.
            for ( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
            {
                EXPECT_TRUE(
                  vertices.surfaces.has_mapping_output( { surface.id(), v } ) );
            }
        }
    }

    /// The blocks' volumes add up to the given volume; each surface bounds
    /// at most two blocks, or lies inside one.
    inline void check_blocks( const BRep& model, double volume )
    {
        double total{ 0 };
        for ( const auto& block : model.blocks() )
        {
            // Tested block by block because a block of zero volume would leave the total
            // unchanged.
            EXPECT_GT( block_volume( model, block ), 0 );
            total += block_volume( model, block );
        }
        // The tolerance is relative above a volume of 1 and absolute below it: 1e-6 for a volume
        // of 1000, 1e-9 for 0.5.
        EXPECT_NEAR( total, volume, 1e-9 * std::max( 1., volume ) );
        for ( const auto& surface : model.surfaces() )
        {
            // Two separate relations: the first counts the blocks the surface bounds, the second
            // the blocks it lies inside. Having both at once fails, while a surface with neither
            // passes.
            const auto bounded = model.nb_incidences( surface.id() );
            const auto inside = model.nb_embedding_blocks( surface );
            EXPECT_LE( bounded, 2u );
            EXPECT_LE( inside, 1u );
            EXPECT_TRUE( bounded == 0 || inside == 0 );
        }
    }
} // namespace quarn::conversion_checks
