#pragma once

#include <conversion/convert_meshes.h>
#include <kernova/geometry/bounding_box.h>
#include <memory>
#include <string_view>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class Corner;
    template< index_t dimension >
    class Line;
    template< index_t dimension >
    class Surface;
    class BRep;

    /// The element attribute of the modeller's stored copies naming the
    /// caller's elements each stored element stands for.
    inline constexpr std::string_view MESH_ELEMENT_ORIGIN_ATTRIBUTE{
        "mesh_element_origin"
    };

    /// Turns triangulated surfaces, curves and point sets that may cross one
    /// another inside a box into one conformal model. Every adding operation
    /// stores a copy of its input under the input's identifier, with the
    /// element attribute "mesh_element_origin" (element i holds [i]); the
    /// caller's meshes are never kept nor modified. Empty meshes are stored as
    /// they are (no mesh holds a non-finite coordinate: the base library's
    /// builders and readers refuse one). An adding operation refuses, storing
    /// nothing, with KernovaException naming the vertex and its point, a mesh
    /// with a coordinate beyond 1e100 in magnitude (its computations would
    /// overflow). Needs the module "ExplicitBRep" initialised.
    class BRepExplicitModeler
    {
    public:
        class Impl;

        /// Refuses a box with a coordinate that is not a number.
        explicit BRepExplicitModeler( BoundingBox< 3 > box );
        BRepExplicitModeler( const BRepExplicitModeler& ) = delete;
        BRepExplicitModeler& operator=( const BRepExplicitModeler& ) = delete;
        ~BRepExplicitModeler();

        /// Stores a copy whose polygon adjacencies are recomputed from its
        /// vertices, whatever the input holds, and whose triangles are
        /// turned to run each shared edge opposite ways: each piece joined
        /// through edges takes the orientation of its first triangle (a
        /// piece that cannot be oriented keeps the edges it cannot turn).
        void add_triangulated_surface(
          const TriangulatedSurface< 3 >& surface );

        void add_curve( const EdgedCurve< 3 >& curve );

        void add_point_set( const PointSet< 3 >& point_set );

        /// Stores a copy of the corner's mesh.
        void add_corner( const Corner< 3 >& corner );

        /// Stores a copy of the line's mesh.
        void add_line( const Line< 3 >& line );

        /// Refuses a surface whose mesh is not a triangulated surface
        /// ("[is_triangulated_surface] Surface should be triangulated"),
        /// storing nothing.
        void add_surface( const Surface< 3 >& surface );

        /// Corners, then lines, then surfaces, in the model's order; blocks
        /// are ignored. A refused surface or mesh stops the call: what was
        /// added before stays stored.
        void add_brep( const BRep& model );

        /// Turns the stored meshes into one conformal model: moves the
        /// stored surfaces' vertices within 1e-6 of a nearly parallel
        /// triangle of an earlier stored surface onto it (a band where two
        /// sheets lie within 1e-6 becomes one sheet), searches the elements
        /// in contact, remodels each group of them in a background
        /// solid of its own, merges the results into the stored meshes (which
        /// it edits in place: a later call goes on from them) and searches
        /// again, at most 32 times, until nothing crosses. Returns the model
        /// with its mappings, the curve-edge and surface-polygon ones from
        /// the caller's elements. Raises BRepExplicitModelerRemainingException
        /// (with the model of the stored meshes as they stand) when an
        /// iteration resolves no group, changes nothing while elements still
        /// cross, fails on the same caller's elements as the iteration
        /// before, or the iteration bound is reached with elements crossing;
        /// polygons lost only because their vertices merge are left out of
        /// the model with a warning. The model is checked before it is
        /// returned (mesh invariants; no crossing surfaces, non-manifold
        /// edge, line crossing a surface or corner on a polygon it is not a
        /// vertex of; the copies of each unique vertex at one point; every
        /// caller's polygon, edge and point reaches model elements lying on
        /// it, within 2e-6, and covering
        /// it): a model failing a check raises the same exception, listing
        /// the model elements involved. A group whose remodelling raises
        /// KernovaException counts as unresolved. A group that fails is
        /// remodelled again while it fails, in turn on a background of half
        /// its edge lengths, on its first background with its surfaces (and
        /// each one's polygons) inserted last first, on a background of
        /// twice its edge lengths, then of half its edge lengths in the
        /// other order, of 0.7 times them, of 1.4 times them in the other
        /// order and of twice them in the other order (seven retries at
        /// most); not when it holds a caller's element of a
        /// group retried before, and each retry only while, counted as eight
        /// times its first background, it fits in the tetrahedra left to the
        /// build. The tetrahedra the first tries of every iteration after the
        /// first build come out of the same bound (a million, of which the
        /// iterations after the first may use 50,000): an iteration that
        /// would start with none left raises the exception above. The
        /// insertions of one try stop once they have created more than
        /// 100,000 tetrahedra per element it lists or six million in all
        /// (kept or not: the try's work, which its time follows), or once
        /// their degeneracy repairs that end at a limit have created more
        /// than 50,000 plus 500 per element or 150,000 in all; a try whose
        /// background has over a million tetrahedra inserts nothing: its
        /// group is then unresolved and not tried again, and the build
        /// raises the exception above after that iteration. A
        /// group whose meshes collided with stored elements outside every
        /// group is also tried grown to take those in
        /// (three times at most); its retries after a grown try take in
        /// what that try took in. The first tries of the first iteration
        /// repair the background's quality after each insertion step on
        /// what the step made or changed alone, at three tenths of a
        /// tetrahedron's longest edge (unless
        /// repair_every_try_around_each_edit); a group whose first try so
        /// fails is tried again so at a tenth before its retries (counted as
        /// its first background against the bound of the retries); the
        /// other tries also repair around every edit of the repair. The try with the fewest failed elements is
        /// kept (the earliest on a tie). Every task has ended when it returns
        /// or raises.
        [[nodiscard]] ModelFromMeshes< BRep > build();

        /// With `around_each`, the first tries of build() repair the
        /// background's quality after each insertion step around every edit
        /// of the repair, as the other tries do: more work, and another
        /// model, for a caller whose use of the default one failed.
        void repair_every_try_around_each_edit( bool around_each );

        /// The implementation (box and stored meshes), for the build stages.
        [[nodiscard]] Impl& impl() { return *impl_; }
        [[nodiscard]] const Impl& impl() const { return *impl_; }

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
