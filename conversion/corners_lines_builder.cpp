/*
 * Turns a wireframe, a deduplicated curve of vertices and edges, into the corners and lines of a
 * boundary model. Edges are added first, keyed by the caller's vertex ids, so that pieces sharing
 * an edge get the same one. Chosen vertices then become corners, and each chain of edges between
 * corners becomes a line, with closed loops that meet no corner handled last. What was built is
 * recorded in attributes on the wireframe, which the lookups read back. The order matters: corners
 * are judged on the wireframe as it stands, and line walks stop at corners.
 */
#include <absl/container/flat_hash_map.h>
#include <conversion/corners_lines_builder.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/helpers/detail/vertex_cycle.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>
#include <vector>

namespace quarn::detail
{
    // Marks "not assigned yet": it is the default value of the corner and line attributes, so
    // comparing with it tells whether a vertex has a corner or an edge has a line.
    const uuid no_component_uuid{};

    template< typename Model >
    class CornersLinesBuilder< Model >::Impl
    {
        using EdgeKey = VertexCycle< std::array< index_t, 2 > >;
        using LineVertices = absl::flat_hash_map< uuid, index_t >;

        // One end of an edge to walk from, and whether that end sits on a corner. The flag matters
        // for closed lines, where the first and last vertices are the same in both cases.
        struct BuildLineConfig
        {
            EdgeVertex start;
            bool from_corner;
        };

    public:
        // The model is kept by reference and must outlive this object. The attributes belong to
        // the wireframe, and their defaults stand for "nothing built yet".
        explicit Impl( Model& model )
          : model_( model )
          , builder_( model )
          , wireframe_( EdgedCurve< dimension >::create() )
          , wireframe_builder_(
              EdgedCurveBuilder< dimension >::create( *wireframe_ ) )
          , vertex_ids_(
              wireframe_->vertex_attribute_manager()
                .template find_or_create_attribute< VariableAttribute,
                                                    index_t >(
                  "wireframe_vertex_id",
                  NO_ID ) )
          , corner_uuids_(
              wireframe_->vertex_attribute_manager()
                .template find_or_create_attribute< SparseAttribute, uuid >(
                  "corner_uuid",
                  no_component_uuid ) )
          , line_uuids_(
              wireframe_->edge_attribute_manager()
                .template find_or_create_attribute< VariableAttribute, uuid >(
                  "line_uuid",
                  no_component_uuid ) )
          , line_vertices_(
              wireframe_->vertex_attribute_manager()
                .template find_or_create_attribute< VariableAttribute,
                                                    LineVertices >(
                  "line_vertex",
                  {} ) )
          , line_edges_(
              wireframe_->edge_attribute_manager()
                .template find_or_create_attribute< VariableAttribute,
                                                    index_t >( "line_edge",
                                                               NO_ID ) )
        {
        }

        const EdgedCurve< dimension >& wireframe() const { return *wireframe_; }

        // Looks up without creating. The ids are the caller's vertex ids, not wireframe indices,
        // and EdgeKey decides when two pairs name the same edge.
        std::optional< index_t > wireframe_edge_id(
          const std::array< index_t, 2 >& ids ) const
        {
            const auto found = edge_by_ids_.find( EdgeKey{ ids } );
            if ( found == edge_by_ids_.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        // Goes from a wireframe index back to the id the caller gave, the reverse of
        // vertex_by_id_.
        index_t vertex_id( index_t vertex ) const
        {
            return vertex_ids_->value( vertex );
        }

        // Gives no_component_uuid while the edge is in no line; unlike corner_uuid, the caller has
        // to compare.
        const uuid& line_uuid( index_t edge ) const
        {
            return line_uuids_->value( edge );
        }

        std::optional< uuid > corner_uuid( index_t vertex ) const
        {
            const auto& corner = corner_uuids_->value( vertex );
            if ( corner == no_component_uuid )
            {
                return std::nullopt;
            }
            return corner;
        }

        // Rank of the edge along its line, counted from 0 in walking order, which is also the
        // order in which create_line_geometry creates the mesh edges. NO_ID until the line is
        // built.
        index_t line_edge_id( index_t edge ) const
        {
            return line_edges_->value( edge );
        }

        // A vertex may lie on several lines, so the line has to be named. The lookup uses at(), so
        // the vertex must be on that line.
        index_t line_vertex_id( index_t vertex, const uuid& line ) const
        {
            return line_vertices_->value( vertex ).at( line );
        }

        index_t find_or_create_edge(
          const std::array< index_t, 2 >& ids,
          const std::array< Point< dimension >, 2 >& points )
        {
            // Checked before the map is touched, so a rejected pair leaves no entry behind. Line
            // walks also count on every edge having two distinct ends.
            if ( ids[0] == ids[1] )
            {
                throw KernovaException( "[CornersLinesBuilder::find_or_create_"
                                        "edge] A wireframe edge cannot join "
                                        "unique vertex ",
                                        ids[0],
                                        " to itself" );
            }
            // The map size before insertion serves as the new edge index: with 5 known edges, the
            // next gets 5. This holds as long as wireframe edges are created only here, one per
            // map entry.
            const auto [found, inserted] = edge_by_ids_.try_emplace(
              EdgeKey{ ids }, static_cast< index_t >( edge_by_ids_.size() ) );
            if ( !inserted )
            {
                return found->second;
            }
            const auto edge = wireframe_builder_->create_edge();
            for ( const local_index_t end : { 0, 1 } )
            {
                wireframe_builder_->set_edge_vertex(
                  { edge, end },
                  find_or_create_vertex( ids[end], points[end] ) );
            }
            return edge;
        }

        // The vertex need not belong to an edge, so this can also give a corner to an isolated
        // point. Repeated calls with one id return the same vertex and build a single corner.
        index_t find_or_create_corner( index_t id,
                                       const Point< dimension >& point )
        {
            const auto vertex = find_or_create_vertex( id, point );
            if ( !corner_uuid( vertex ) )
            {
                build_corner( vertex );
            }
            return vertex;
        }

        void add_corner( index_t vertex )
        {
            if ( !corner_uuid( vertex ) )
            {
                build_corner( vertex );
            }
        }

        // The decision is left to the builder's is_corner; vertices that were already made corners
        // explicitly are skipped without asking it.
        void build_corners( const CornersLinesBuilder& builder )
        {
            const auto nb_vertices = wireframe_->nb_vertices();
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                if ( !corner_uuid( v ) && builder.is_corner( v ) )
                {
                    build_corner( v );
                }
            }
        }

        // Runs in two passes. The first starts from every edge end at a corner; what remains lies
        // on loops without corners, which the second pass takes from any of their edges.
        void build_lines()
        {
            for ( index_t v = 0; v < wireframe_->nb_vertices(); v++ )
            {
                if ( !corner_uuid( v ) )
                {
                    continue;
                }
                // Copied: building lines does not change the vertex's edges,
                // but the reference must not depend on it.
                const auto ends = wireframe_->edges_around_vertex( v );
                for ( const auto& end : ends )
                {
                    // A line between two corners is met from both ends, and a loop on one corner
                    // twice at that corner; build_line ignores the second meeting.
                    build_line( { end, true } );
                }
            }
            for ( index_t e = 0; e < wireframe_->nb_edges(); e++ )
            {
                build_line( { { e, 0 }, false } );
            }
        }

    private:
        // The id alone identifies a vertex: when it is already known, the given point is ignored
        // and the first one stays.
        index_t find_or_create_vertex( index_t id,
                                       const Point< dimension >& point )
        {
            // Same numbering rule as for edges: if ids 42 and 17 arrive in that order, they get
            // wireframe vertices 0 and 1. Creating points elsewhere would shift the two apart.
            const auto [found, inserted] = vertex_by_id_.try_emplace(
              id, static_cast< index_t >( vertex_by_id_.size() ) );
            if ( inserted )
            {
                const auto vertex = wireframe_builder_->create_point( point );
                vertex_ids_->set_value( vertex, id );
            }
            return found->second;
        }

        // Callers check that the vertex has no corner yet; a second call would add another corner
        // to the model and overwrite the recorded uuid.
        void build_corner( index_t vertex )
        {
            const auto id = builder_.add_corner();
            const auto& corner = model_.corner( id );
            builder_.corner_mesh_builder( id )->create_point(
              wireframe_->point( vertex ) );
            corner_uuids_->set_value( vertex, id );
            // The corner mesh has just received its single point, hence index 0. The unique vertex
            // is the caller's id, so corners and lines built from the same wireframe vertex are
            // tied together.
            builder_.set_unique_vertex( { corner.component_id(), 0 },
                                        vertex_id( vertex ) );
        }

        void build_line( const BuildLineConfig& config )
        {
            // This test makes repeated starts harmless, since the walk marks every edge it takes.
            if ( line_uuid( config.start.edge_id ) != no_component_uuid )
            {
                return;
            }
            const auto id = builder_.add_line();
            const auto& line = model_.line( id );
            const auto vertices = line_vertices( config.start, id );
            create_line_geometry( line, vertices, config.from_corner );
            const auto first = vertices.front();
            const auto last = vertices.back();
            // Different ends occur only on walks started at a corner, as no edge touching a corner
            // is left for the second pass. Such a walk also stops at a corner, so both ends have
            // one.
            if ( first != last )
            {
                add_corner_line_relationship( first, line );
                add_corner_line_relationship( last, line );
            }
            else if ( config.from_corner )
            {
                // A loop that starts and ends on the same corner is linked to it once, not twice.
                add_corner_line_relationship( first, line );
            }
        }

        // The vertex must have a corner, because the optional is dereferenced unchecked.
        void add_corner_line_relationship( index_t vertex,
                                           const Line< dimension >& line )
        {
            builder_.add_corner_line_boundary_relationship(
              model_.corner( *corner_uuid( vertex ) ), line );
        }

        /// The walk along the line from the start edge end: the wireframe
        /// vertices met, the edges marked with the line and their rank.
        std::vector< index_t > line_vertices( const EdgeVertex& start,
                                              const uuid& line )
        {
            std::vector< index_t > vertices{ wireframe_->edge_vertex( start ) };
            auto current = take_edge( start.edge_id, start, line, 0 );
            vertices.push_back( current );
            // Stops at the first corner, or back at the start for a loop. With corners at A and D
            // on the chain A-B-C-D, the result is A, B, C, D; a loop gives A, B, C, A, with the
            // start repeated.
            while ( !corner_uuid( current ) && current != vertices.front() )
            {
                const auto next = free_edge_end( current );
                // The rank is the number of edges already taken: after the first edge there are 2
                // vertices, so the second edge gets rank 1.
                current =
                  take_edge( next.edge_id,
                             next,
                             line,
                             static_cast< index_t >( vertices.size() - 1 ) );
                vertices.push_back( current );
            }
            return vertices;
        }

        /// Marks the edge as the rank-th of the line; returns the vertex at
        /// its other end than `from`.
        index_t take_edge( index_t edge,
                           const EdgeVertex& from,
                           const uuid& line,
                           index_t rank )
        {
            // Marking the edge at once is what keeps free_edge_end from turning back along it.
            line_uuids_->set_value( edge, line );
            line_edges_->set_value( edge, rank );
            // Edge ends are numbered 0 and 1, so 1 minus one of them gives the other.
            return wireframe_->edge_vertex(
              { edge, static_cast< local_index_t >( 1 - from.vertex_id ) } );
        }

        /// The first edge end at the vertex whose edge has no line yet.
        EdgeVertex free_edge_end( index_t vertex ) const
        {
            // On a vertex with two edges, the one used to arrive is already marked, which leaves
            // exactly the one to go on with.
            for ( const auto& end : wireframe_->edges_around_vertex( vertex ) )
            {
                if ( line_uuid( end.edge_id ) == no_component_uuid )
                {
                    return end;
                }
            }
            // Reached for instance at a dangling end that was not made a corner. The line has
            // already been added to the model by then, so the model is left partly built.
            throw KernovaException(
              "[CornersLinesBuilder::build_lines] The line walk reached "
              "wireframe vertex ",
              vertex,
              " (unique vertex ",
              vertex_id( vertex ),
              "), which has no corner and no edge left: every vertex "
              "without exactly two edges must be a corner" );
        }

        // Creates the line mesh from the walked vertices, which number at least two. A loop
        // without a corner shares one point for its start and end; a loop on a corner keeps two
        // points there, both with the same unique vertex.
        void create_line_geometry( const Line< dimension >& line,
                                   const std::vector< index_t >& vertices,
                                   bool from_corner )
        {
            const auto closed_without_corner =
              vertices.front() == vertices.back() && !from_corner;
            const auto nb = static_cast< index_t >( vertices.size() );
            // For the walk A, B, C, A without a corner, nb is 4 but only 3 points are created.
            // Started from a corner, the same walk creates 4.
            const auto nb_points = closed_without_corner ? nb - 1 : nb;
            auto mesh = builder_.line_mesh_builder( line.id() );
            for ( index_t i = 0; i < nb_points; i++ )
            {
                const auto vertex = vertices[i];
                const auto created =
                  mesh->create_point( wireframe_->point( vertex ) );
                builder_.set_unique_vertex( { line.component_id(), created },
                                            vertex_id( vertex ) );
                // On a loop from a corner, the start vertex is written twice and the later index
                // stays: for A, B, C, A, line_vertex_id gives 3 for A, not 0.
                line_vertices_->modify_value(
                  vertex,
                  [&line, i]( LineVertices& entries )
                  { entries.insert_or_assign( line.id(), i ); } );
            }
            // Leaves the last edge out, as its end depends on the case. Written as i + 2 < nb so
            // that nothing is subtracted from an unsigned count.
            for ( index_t i = 0; i + 2 < nb; i++ )
            {
                mesh->create_edge( i, i + 1 );
            }
            // For A, B, C, A this adds 2-0 when the loop has no corner, and 2-3 when it has one.
            mesh->create_edge( nb - 2, closed_without_corner ? 0 : nb - 1 );
        }

    private:
        Model& model_;
        ModelBuilderOf< Model > builder_;
        // Must stay declared before the builder and attributes below: members are initialised in
        // declaration order, and those are created from it.
        std::unique_ptr< EdgedCurve< dimension > > wireframe_;
        std::unique_ptr< EdgedCurveBuilder< dimension > > wireframe_builder_;
        std::shared_ptr< VariableAttribute< index_t > > vertex_ids_;
        std::shared_ptr< SparseAttribute< uuid > > corner_uuids_;
        std::shared_ptr< VariableAttribute< uuid > > line_uuids_;
        // For each wireframe vertex, its point index in the mesh of every line passing through it,
        // keyed by line uuid.
        std::shared_ptr< VariableAttribute< LineVertices > > line_vertices_;
        std::shared_ptr< VariableAttribute< index_t > > line_edges_;
        // Caller's vertex id to wireframe vertex index; its size also supplies the next index.
        absl::flat_hash_map< index_t, index_t > vertex_by_id_;
        absl::flat_hash_map< EdgeKey, index_t > edge_by_ids_;
    };

    template< typename Model >
    CornersLinesBuilder< Model >::CornersLinesBuilder( Model& model )
      : impl_( std::make_unique< Impl >( model ) )
    {
    }

    // Defaulted here rather than in the header because destroying the implementation requires its
    // complete type.
    template< typename Model >
    CornersLinesBuilder< Model >::~CornersLinesBuilder() = default;

    // The steps depend on each other in this order: corners are looked for among the existing
    // wireframe vertices, and lines need every corner in place to know where to stop.
    template< typename Model >
    void CornersLinesBuilder< Model >::build()
    {
        build_wireframe_step();
        build_corners_step();
        build_lines_step();
    }

    // Passes itself along because is_corner is answered by this class, not by the implementation.
    template< typename Model >
    void CornersLinesBuilder< Model >::build_corners_step()
    {
        impl_->build_corners( *this );
    }

    template< typename Model >
    void CornersLinesBuilder< Model >::build_lines_step()
    {
        impl_->build_lines();
    }

    template< typename Model >
    auto CornersLinesBuilder< Model >::wireframe() const
      -> const EdgedCurve< dimension >&
    {
        return impl_->wireframe();
    }

    template< typename Model >
    std::optional< index_t > CornersLinesBuilder< Model >::wireframe_edge_id(
      const std::array< index_t, 2 >& ids ) const
    {
        return impl_->wireframe_edge_id( ids );
    }

    template< typename Model >
    index_t CornersLinesBuilder< Model >::vertex_id( index_t vertex ) const
    {
        return impl_->vertex_id( vertex );
    }

    template< typename Model >
    const uuid& CornersLinesBuilder< Model >::line_uuid( index_t edge ) const
    {
        return impl_->line_uuid( edge );
    }

    template< typename Model >
    std::optional< uuid > CornersLinesBuilder< Model >::corner_uuid(
      index_t vertex ) const
    {
        return impl_->corner_uuid( vertex );
    }

    template< typename Model >
    index_t CornersLinesBuilder< Model >::line_edge_id( index_t edge ) const
    {
        return impl_->line_edge_id( edge );
    }

    template< typename Model >
    index_t CornersLinesBuilder< Model >::line_vertex_id(
      index_t vertex,
      const uuid& line ) const
    {
        return impl_->line_vertex_id( vertex, line );
    }

    template< typename Model >
    index_t CornersLinesBuilder< Model >::find_or_create_edge(
      const std::array< index_t, 2 >& ids,
      const std::array< Point< dimension >, 2 >& points )
    {
        return impl_->find_or_create_edge( ids, points );
    }

    template< typename Model >
    index_t CornersLinesBuilder< Model >::find_or_create_corner(
      index_t id,
      const Point< dimension >& point )
    {
        return impl_->find_or_create_corner( id, point );
    }

    template< typename Model >
    void CornersLinesBuilder< Model >::add_corner( index_t vertex )
    {
        impl_->add_corner( vertex );
    }

    // The member templates are defined in this source file, so only the models instantiated here
    // can be linked from elsewhere; another model type needs its own line.
    template class CornersLinesBuilder< BRep >;
    template class CornersLinesBuilder< Section >;
} // namespace quarn::detail
