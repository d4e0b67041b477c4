/*
 * Implements the model queries that combine component meshes with the relationships between
 * components. The bounding box and the closed-line test read the meshes directly. The other
 * queries are thin calls to related_components or count_related, and differ in the kind of
 * component wanted, the relation type and the side on which the given component stands. In these
 * relations the smaller part (boundary, internal component or item) comes first and the larger one
 * second. Passing false therefore goes from the whole to its parts, and true from a part to what
 * holds it.
 */
#include <kernova/geometry/bounding_box.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/detail/model_base.h>

namespace quarn::internal
{
    template< index_t dimension >
    ModelBase< dimension >::ModelBase() = default;

    // Moves each base in turn. A std::mutex cannot be moved, so this default depends on
    // VertexIdentifier declaring a move constructor of its own; the same goes for the assignment
    // below.
    template< index_t dimension >
    ModelBase< dimension >::ModelBase( ModelBase&& ) noexcept = default;

    template< index_t dimension >
    ModelBase< dimension >& ModelBase< dimension >::operator=(
      ModelBase&& ) noexcept = default;

    template< index_t dimension >
    ModelBase< dimension >::~ModelBase() = default;

    // Grows one box over the meshes of corners, lines, surfaces and, in 3D, blocks. Model
    // boundaries are not visited. When no mesh has a vertex, the result is the default-constructed
    // box.
    template< index_t dimension >
    BoundingBox< dimension > ModelBase< dimension >::bounding_box() const
    {
        BoundingBox< dimension > box;
        // Generic lambda, because each component kind is iterated through a different type.
        const auto add = [&box]( const auto& components )
        {
            for ( const auto& component : components )
            {
                // A mesh without vertices has no extent to contribute, so it is skipped before its
                // box is requested.
                if ( component.mesh().nb_vertices() > 0 )
                {
                    box.add_box( component.mesh().bounding_box() );
                }
            }
        };
        add( this->corners() );
        add( this->lines() );
        add( this->surfaces() );
        // In 2D the base is NoBlocks, which has no blocks(). The discarded branch is not
        // instantiated, so the call compiles in 3D alone.
        if constexpr ( dimension == 3 )
        {
            add( this->blocks() );
        }
        return box;
    }

    // Looks for a free end. With edges 0-1 and 1-2, vertices 0 and 2 each have one edge and the
    // line is open; adding edge 2-0 gives every vertex two and the line is closed.
    template< index_t dimension >
    bool ModelBase< dimension >::is_closed(
      const Line< dimension >& line ) const
    {
        const auto& mesh = line.mesh();
        // Without this test a mesh with no edges would pass the loop below and be reported as
        // closed.
        if ( mesh.nb_edges() == 0 )
        {
            return false;
        }
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            // Just a count of exactly one means open: an isolated vertex (0) or a branching one
            // (3) does not.
            if ( mesh.edges_around_vertex( v ).size() == 1 )
            {
                return false;
            }
        }
        return true;
    }

    // The line is looked up in second place, so the corners come from the first place of its
    // boundary relations.
    template< index_t dimension >
    RelatedComponentRange< Corner< dimension > >
    ModelBase< dimension >::boundaries( const Line< dimension >& line ) const
    {
        return related_components< Corner< dimension > >(
          line.id(), RelationType::boundary, false );
    }

    template< index_t dimension >
    RelatedComponentRange< Line< dimension > >
    ModelBase< dimension >::boundaries(
      const Surface< dimension >& surface ) const
    {
        return related_components< Line< dimension > >(
          surface.id(), RelationType::boundary, false );
    }

    // The requires clause removes this overload from the 2D model, where collection() has no
    // blocks to offer.
    template< index_t dimension >
    RelatedComponentRange< Surface< 3 > > ModelBase< dimension >::boundaries(
      const Block< 3 >& block ) const requires( dimension == 3 )
    {
        return related_components< Surface< 3 > >(
          block.id(), RelationType::boundary, false );
    }

    // Reverse of boundaries: for a relation (corner, line), the corner is now the known first
    // place and the line is returned.
    template< index_t dimension >
    RelatedComponentRange< Line< dimension > >
    ModelBase< dimension >::incidences(
      const Corner< dimension >& corner ) const
    {
        return related_components< Line< dimension > >(
          corner.id(), RelationType::boundary, true );
    }

    template< index_t dimension >
    RelatedComponentRange< Surface< dimension > >
    ModelBase< dimension >::incidences( const Line< dimension >& line ) const
    {
        return related_components< Surface< dimension > >(
          line.id(), RelationType::boundary, true );
    }

    // Takes Surface< 3 > rather than Surface< dimension >; the two are the same type wherever the
    // constraint holds.
    template< index_t dimension >
    RelatedComponentRange< Block< 3 > > ModelBase< dimension >::incidences(
      const Surface< 3 >& surface ) const requires( dimension == 3 )
    {
        return related_components< Block< 3 > >(
          surface.id(), RelationType::boundary, true );
    }

    // Asks for the same pair of kinds as boundaries( surface ); the relation type alone separates
    // internal lines from bounding ones.
    template< index_t dimension >
    RelatedComponentRange< Line< dimension > >
    ModelBase< dimension >::internal_lines(
      const Surface< dimension >& surface ) const
    {
        return related_components< Line< dimension > >(
          surface.id(), RelationType::internal, false );
    }

    template< index_t dimension >
    RelatedComponentRange< Corner< dimension > >
    ModelBase< dimension >::internal_corners(
      const Surface< dimension >& surface ) const
    {
        return related_components< Corner< dimension > >(
          surface.id(), RelationType::internal, false );
    }

    // Uses the same sides as boundaries( block ), but with internal relations, so bounding
    // surfaces are left out.
    template< index_t dimension >
    RelatedComponentRange< Surface< 3 > >
    ModelBase< dimension >::internal_surfaces( const Block< 3 >& block ) const
      requires( dimension == 3 )
    {
        return related_components< Surface< 3 > >(
          block.id(), RelationType::internal, false );
    }

    template< index_t dimension >
    RelatedComponentRange< Line< 3 > > ModelBase< dimension >::internal_lines(
      const Block< 3 >& block ) const requires( dimension == 3 )
    {
        return related_components< Line< 3 > >(
          block.id(), RelationType::internal, false );
    }

    template< index_t dimension >
    RelatedComponentRange< Corner< 3 > >
    ModelBase< dimension >::internal_corners( const Block< 3 >& block ) const
      requires( dimension == 3 )
    {
        return related_components< Corner< 3 > >(
          block.id(), RelationType::internal, false );
    }

    // Reverse of internal_lines( surface ): the line is in first place and the surfaces holding it
    // are in second.
    template< index_t dimension >
    RelatedComponentRange< Surface< dimension > >
    ModelBase< dimension >::embedding_surfaces(
      const Line< dimension >& line ) const
    {
        return related_components< Surface< dimension > >(
          line.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    RelatedComponentRange< Surface< dimension > >
    ModelBase< dimension >::embedding_surfaces(
      const Corner< dimension >& corner ) const
    {
        return related_components< Surface< dimension > >(
          corner.id(), RelationType::internal, true );
    }

    // Internal relations only; the blocks that a surface bounds come from incidences( surface ).
    template< index_t dimension >
    RelatedComponentRange< Block< 3 > >
    ModelBase< dimension >::embedding_blocks(
      const Surface< 3 >& surface ) const requires( dimension == 3 )
    {
        return related_components< Block< 3 > >(
          surface.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    RelatedComponentRange< Block< 3 > >
    ModelBase< dimension >::embedding_blocks( const Line< 3 >& line ) const
      requires( dimension == 3 )
    {
        return related_components< Block< 3 > >(
          line.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    RelatedComponentRange< Block< 3 > >
    ModelBase< dimension >::embedding_blocks( const Corner< 3 >& corner ) const
      requires( dimension == 3 )
    {
        return related_components< Block< 3 > >(
          corner.id(), RelationType::internal, true );
    }

    // Gives the size embedding_surfaces( line ) would have, but counts the relations without
    // building the list or looking up the surfaces.
    template< index_t dimension >
    index_t ModelBase< dimension >::nb_embedding_surfaces(
      const Line< dimension >& line ) const
    {
        return count_related< Surface< dimension > >(
          line.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    index_t ModelBase< dimension >::nb_embedding_surfaces(
      const Corner< dimension >& corner ) const
    {
        return count_related< Surface< dimension > >(
          corner.id(), RelationType::internal, true );
    }

    // Counts blocks that contain the surface internally. A surface that merely bounds two blocks
    // gives 0 here.
    template< index_t dimension >
    index_t ModelBase< dimension >::nb_embedding_blocks(
      const Surface< 3 >& surface ) const requires( dimension == 3 )
    {
        return count_related< Block< 3 > >(
          surface.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    index_t ModelBase< dimension >::nb_embedding_blocks(
      const Line< 3 >& line ) const requires( dimension == 3 )
    {
        return count_related< Block< 3 > >(
          line.id(), RelationType::internal, true );
    }

    template< index_t dimension >
    index_t ModelBase< dimension >::nb_embedding_blocks(
      const Corner< 3 >& corner ) const requires( dimension == 3 )
    {
        return count_related< Block< 3 > >(
          corner.id(), RelationType::internal, true );
    }

    // The item type follows the dimension, so a relation whose first place holds another kind is
    // filtered out.
    template< index_t dimension >
    RelatedComponentRange< ModelBoundaryItem< dimension > >
    ModelBase< dimension >::model_boundary_items(
      const ModelBoundary< dimension >& boundary ) const
    {
        return related_components< ModelBoundaryItem< dimension > >(
          boundary.id(), RelationType::item, false );
    }

    // The member definitions above are visible in this source file alone, so both dimensions are
    // instantiated here. Using another dimension elsewhere would leave these members undefined at
    // link time.
    template class ModelBase< 2 >;
    template class ModelBase< 3 >;
} // namespace quarn::internal
