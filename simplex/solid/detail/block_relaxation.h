#pragma once

// What the block relaxers share: the quality rules of an improving edit,
// the walk over the edges of a tetrahedron, the refusals made before a
// block is edited and the temporary attributes of the relaxed mesh.

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <memory>
#include <string_view>

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
    class Tetrahedron;
    template< index_t dimension >
    class Block;
} // namespace quarn

namespace quarn::detail
{
    /// Smallest quality of the mesh's tetrahedra; the largest finite double
    /// for none. A quality that is not a number does not lower it.
    [[nodiscard]] double smallest_tetrahedron_quality(
      const TetrahedralSolid< 3 >& mesh,
      absl::Span< const index_t > tetrahedra );

    /// The value every new tetrahedron must exceed for an edit replacing
    /// tetrahedra of smallest quality `smallest_quality` to improve them:
    /// 1% above it, also when it is negative.
    [[nodiscard]] double improvement_threshold( double smallest_quality );

    /// Whether every tetrahedron's quality is strictly above the threshold
    /// (not a number is not above); stops at the first that is not. True
    /// for none.
    [[nodiscard]] bool are_qualities_above(
      absl::Span< const Tetrahedron > tetrahedra,
      double threshold );

    /// Calls action( local facet edge, {a, b} ) for the edges of the local
    /// facet running from a to b with a <= b.
    template< typename Action >
    void for_each_facet_edge( const PolyhedronVertices& vertices,
                              local_index_t facet,
                              Action&& action )
    {
        const auto& locals = TETRAHEDRON_FACET_VERTICES[facet];
        for ( const local_index_t e : { 0, 1, 2 } )
        {
            const auto a = vertices[locals[e]];
            const auto b = vertices[locals[( e + 1 ) % 3]];
            if ( a <= b )
            {
                action( e, std::array< index_t, 2 >{ a, b } );
            }
        }
    }

    /// Calls action( local facet, local facet edge, {a, b} ) once per edge
    /// of the tetrahedron on these vertices, in facet order, for the facet
    /// edge running from a to b with a <= b.
    template< typename Action >
    void for_each_tetrahedron_edge( const PolyhedronVertices& vertices,
                                    Action&& action )
    {
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            for_each_facet_edge( vertices, f,
                                 [&action, f]( local_index_t e,
                                               const std::array< index_t, 2 >&
                                                 key ) { action( f, e, key ); } );
        }
    }

    /// Refuses, with KernovaException "[<operation>] Block <uuid> ...",
    /// before anything is edited: a block mesh holding a vertex attribute
    /// "stamp" or "fixed" or a polyhedron attribute "stamp" or "quality"
    /// (the relaxers' own, which they delete when done), and a vertex of an
    /// active tetrahedron with a non-finite coordinate or without unique
    /// vertex. Every block, in model order; a block mesh that is not a
    /// tetrahedral solid raises std::bad_cast.
    void check_relaxed_blocks( const BRep& model,
                               const BRepGeometricModifier& modifier,
                               std::string_view operation );

    /// The temporary attributes of a block mesh being relaxed, created
    /// with every property off (vertex "stamp", unsigned 0; vertex "fixed",
    /// bool false, when asked; polyhedron "quality", double 0) and deleted
    /// by name when this object dies. check_relaxed_blocks() made sure that
    /// the mesh held none of them.
    class BlockRelaxationAttributes
    {
    public:
        BlockRelaxationAttributes( const TetrahedralSolid< 3 >& mesh,
                                   bool with_fixed );
        ~BlockRelaxationAttributes();

        BlockRelaxationAttributes( const BlockRelaxationAttributes& ) =
          delete;
        BlockRelaxationAttributes& operator=(
          const BlockRelaxationAttributes& ) = delete;

        void set_quality( index_t tetrahedron, double quality )
        {
            quality_->set_value( tetrahedron, quality );
        }

    private:
        void delete_attributes();

    private:
        const TetrahedralSolid< 3 >& mesh_;
        bool with_fixed_;
        std::shared_ptr< VariableAttribute< unsigned int > > vertex_stamp_;
        std::shared_ptr< VariableAttribute< bool > > fixed_;
        std::shared_ptr< VariableAttribute< double > > quality_;
    };
} // namespace quarn::detail
