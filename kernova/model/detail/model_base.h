/*
 * Gathers the component sets, their relations and the unique vertices of a model into one base
 * class, for dimension 2 or 3. Named queries state what is asked, related_components and
 * count_related do the work, and both go through for_each_related, which filters the relations of
 * one component. Relations hold ids and types, so related_components then finds the actual objects
 * through collection(), which maps a component type to the inherited member storing it. Reading is
 * public, while modifiable access is private and reaches ModelBuilderBase through friendship.
 */
#pragma once

#include <kernova/basic/identifier.h>
#include <kernova/model/components/blocks.h>
#include <kernova/model/components/corners.h>
#include <kernova/model/components/lines.h>
#include <kernova/model/components/model_boundaries.h>
#include <kernova/model/components/relationships.h>
#include <kernova/model/components/surfaces.h>
#include <kernova/model/components/vertex_identifier.h>
#include <type_traits>

namespace quarn
{
    // A declaration is enough here because the class is just named as a return type; code calling
    // bounding_box() needs the full definition.
    template< index_t dimension >
    class BoundingBox;

    namespace internal
    {
        template< index_t dimension >
        class ModelBuilderBase;

        /// Stands for the blocks in a model without blocks.
        class NoBlocks
        {
        };

        // Names Blocks< 3 > rather than Blocks< dimension >, so the 2D model never refers to a
        // Blocks< 2 >.
        template< index_t dimension >
        using OptionalBlocks =
          std::conditional_t< dimension == 3, Blocks< 3 >, NoBlocks >;
    } // namespace internal

    /// The items of a model boundary: surfaces in 3D, lines in 2D.
    template< index_t dimension >
    using ModelBoundaryItem = std::
      conditional_t< dimension == 3, Surface< dimension >, Line< dimension > >;

    namespace internal
    {
        /// Everything BRep (dimension 3, with blocks) and Section (dimension
        /// 2) share: the component sets, their relationships, the unique
        /// vertices and the identifier.
        template< index_t dimension >
        class ModelBase
          : public Corners< dimension >
          , public Lines< dimension >
          , public Surfaces< dimension >
          , public OptionalBlocks< dimension >
          , public ModelBoundaries< dimension >
          , public Relationships
          , public VertexIdentifier
          , public Identifier
        {
            // Gives the builder of the same dimension modifiable_collection() and the protected
            // members. Friendship is not inherited, so classes derived from the builder do not get
            // this access.
            friend class ModelBuilderBase< dimension >;

        public:
            static constexpr index_t dim = dimension;

            // The override compiles because at least one base has a virtual destructor.
            // VertexIdentifier is not that base, as its destructor is not virtual.
            ~ModelBase() override;

            /// Union of the boxes of every component mesh.
            [[nodiscard]] BoundingBox< dimension > bounding_box() const;

            /// Whether the line mesh has an edge and no vertex with exactly
            /// one edge end.
            [[nodiscard]] bool is_closed( const Line< dimension >& line ) const;

            /// Relationship ranges, in the order the relations were added.
            [[nodiscard]] RelatedComponentRange< Corner< dimension > >
            boundaries( const Line< dimension >& line ) const;
            [[nodiscard]] RelatedComponentRange< Line< dimension > > boundaries(
              const Surface< dimension >& surface ) const;
            [[nodiscard]] RelatedComponentRange< Surface< 3 > > boundaries(
              const Block< 3 >& block ) const requires( dimension == 3 );

            // Incidences read the boundary relations from the other side: if a corner is in
            // boundaries( line ), that line is in incidences( corner ).
            [[nodiscard]] RelatedComponentRange< Line< dimension > > incidences(
              const Corner< dimension >& corner ) const;
            [[nodiscard]] RelatedComponentRange< Surface< dimension > >
            incidences( const Line< dimension >& line ) const;
            [[nodiscard]] RelatedComponentRange< Block< 3 > > incidences(
              const Surface< 3 >& surface ) const requires( dimension == 3 );

            // Components lying inside a larger one without bounding it. They are stored under a
            // separate relation type, so boundaries() does not return them.
            [[nodiscard]] RelatedComponentRange< Line< dimension > >
            internal_lines( const Surface< dimension >& surface ) const;
            [[nodiscard]] RelatedComponentRange< Corner< dimension > >
            internal_corners( const Surface< dimension >& surface ) const;
            [[nodiscard]] RelatedComponentRange< Surface< 3 > >
            internal_surfaces( const Block< 3 >& block ) const
              requires( dimension == 3 );
            [[nodiscard]] RelatedComponentRange< Line< 3 > > internal_lines(
              const Block< 3 >& block ) const requires( dimension == 3 );
            [[nodiscard]] RelatedComponentRange< Corner< 3 > > internal_corners(
              const Block< 3 >& block ) const requires( dimension == 3 );

            // Embeddings are the reverse of the internal queries: from a component to the surfaces
            // or blocks that have it inside.
            [[nodiscard]] RelatedComponentRange< Surface< dimension > >
            embedding_surfaces( const Line< dimension >& line ) const;
            [[nodiscard]] RelatedComponentRange< Surface< dimension > >
            embedding_surfaces( const Corner< dimension >& corner ) const;
            [[nodiscard]] RelatedComponentRange< Block< 3 > > embedding_blocks(
              const Surface< 3 >& surface ) const requires( dimension == 3 );
            [[nodiscard]] RelatedComponentRange< Block< 3 > > embedding_blocks(
              const Line< 3 >& line ) const requires( dimension == 3 );
            [[nodiscard]] RelatedComponentRange< Block< 3 > > embedding_blocks(
              const Corner< 3 >& corner ) const requires( dimension == 3 );

            // Counts for callers that need no components; they avoid the vector of pointers that
            // the matching ranges allocate.
            [[nodiscard]] index_t nb_embedding_surfaces(
              const Line< dimension >& line ) const;
            [[nodiscard]] index_t nb_embedding_surfaces(
              const Corner< dimension >& corner ) const;
            [[nodiscard]] index_t nb_embedding_blocks(
              const Surface< 3 >& surface ) const requires( dimension == 3 );
            [[nodiscard]] index_t nb_embedding_blocks(
              const Line< 3 >& line ) const requires( dimension == 3 );
            [[nodiscard]] index_t nb_embedding_blocks(
              const Corner< 3 >& corner ) const requires( dimension == 3 );

            [[nodiscard]] RelatedComponentRange<
              ModelBoundaryItem< dimension > >
            model_boundary_items(
              const ModelBoundary< dimension >& boundary ) const;

            // Both parameters are plain uuids, so the compiler cannot catch a swap: the item comes
            // first, then the boundary, as in the stored relation.
            [[nodiscard]] bool is_model_boundary_item(
              const uuid& item,
              const uuid& boundary ) const
            {
                return this->is_item( item, boundary );
            }

            /// The components of one kind (C = Corner< dimension > ...).
            template< typename C >
            [[nodiscard]] const ComponentCollection< C >& collection() const
            {
                // The choice is made at compile time, so each instantiation has a single return
                // and the branches not taken are never instantiated. The members come from bases
                // that depend on the dimension, hence the this-> needed to find them.
                if constexpr ( std::is_same_v< C, Corner< dimension > > )
                {
                    return this->corners_;
                }
                else if constexpr ( std::is_same_v< C, Line< dimension > > )
                {
                    return this->lines_;
                }
                else if constexpr ( std::is_same_v< C, Surface< dimension > > )
                {
                    return this->surfaces_;
                }
                else if constexpr ( std::is_same_v<
                                      C,
                                      ModelBoundary< dimension > > )
                {
                    return this->model_boundaries_;
                }
                else
                {
                    // Reached by a Block or an unsupported type. Anything but Block< 3 > in a 3D
                    // model stops the compilation here, before blocks_ is looked up in a base that
                    // may lack it.
                    static_assert( dimension == 3 &&
                                   std::is_same_v< C, Block< 3 > > );
                    return this->blocks_;
                }
            }

            /// The components of type C related to the component: with
            /// as_first, those in the second place of a relation of that type
            /// whose first place holds the component, otherwise the reverse.
            template< typename C >
            [[nodiscard]] RelatedComponentRange< C > related_components(
              const uuid& id,
              RelationType type,
              bool as_first ) const
            {
                const auto& components = collection< C >();
                // Holds pointers to the components stored in the collection, not copies. The list
                // is fixed when the call returns: relations added later do not show up in it, and
                // it must not be used after a listed component is destroyed.
                std::vector< const C* > result;
                // Results follow the order in which relations are visited, with no sorting and no
                // removal of repeats.
                for_each_related< C >(
                  id,
                  type,
                  as_first,
                  [&]( const ComponentID& other )
                  { result.push_back( &components.at( other.id() ) ); } );
                // Moving hands the vector over without copying its elements.
                return RelatedComponentRange< C >{ std::move( result ) };
            }

        protected:
            // Protected, so a model is created through a derived class. Declaring the move
            // operations also removes the implicit copy, which means models can be moved but not
            // copied.
            ModelBase();
            ModelBase( ModelBase&& other ) noexcept;
            ModelBase& operator=( ModelBase&& other ) noexcept;

        private:
            // Reuses the type selection of collection() instead of repeating it. Casting const
            // away is valid because this function is not const, so the collection it reaches
            // belongs to a modifiable model.
            template< typename C >
            [[nodiscard]] ComponentCollection< C >& modifiable_collection()
            {
                return const_cast< ComponentCollection< C >& >(
                  collection< C >() );
            }

            // Common filter behind the ranges and the counts, which keeps the two in agreement.
            template< typename C, typename Action >
            void for_each_related( const uuid& id,
                                   RelationType type,
                                   bool as_first,
                                   Action&& action ) const
            {
                // The template argument picks the kind at compile time, but relations store it as
                // a value, so it is converted once before the loop.
                const auto wanted = C::component_type_static();
                this->for_each_relation(
                  id,
                  [&]( const Relation& relation )
                  {
                      // For a boundary relation (corner, line), asking for the boundaries of the
                      // line passes as_first false: self is then the line and other the corner.
                      const auto& self =
                        as_first ? relation.first : relation.second;
                      const auto& other =
                        as_first ? relation.second : relation.first;
                      // The id can stand on either side of a visited relation. A surface is second
                      // in (line, surface) and first in (surface, block), so with as_first true
                      // only the latter matches. The kind test then keeps, for example, lines
                      // apart from corners among the internal components of a surface.
                      if ( relation.type == type && self.id() == id &&
                           other.type() == wanted )
                      {
                          action( other );
                      }
                  } );
            }

            // Counts matching relations without looking the components up in their collection; the
            // result is 0 when nothing matches.
            template< typename C >
            [[nodiscard]] index_t count_related( const uuid& id,
                                                 RelationType type,
                                                 bool as_first ) const
            {
                index_t result{ 0 };
                for_each_related< C >( id,
                                       type,
                                       as_first,
                                       [&result]( const ComponentID& /*other*/ )
                                       { result++; } );
                return result;
            }
        };
    } // namespace internal
} // namespace quarn
