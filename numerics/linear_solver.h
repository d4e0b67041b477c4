#pragma once

#include <kernova/basic/common.h>
#include <memory>

namespace quarn
{
    /// Solves an over-determined sparse system A.x = b in the least-squares
    /// sense, some of whose variables are locked (kept at the value given to
    /// them and moved to the right-hand side).
    ///
    /// Calls follow this order: construct; set_variable and lock_variable as
    /// needed; create_system once; add_coefficient and add_rhs as needed;
    /// solve once; variable to read the results. Every index is checked and
    /// every call out of this order is refused with a KernovaException
    /// before anything is written.
    ///
    /// An instance is used by one thread at a time and shares nothing with
    /// other instances. A free matrix of fewer than 500,000 non-zeros is
    /// solved on the calling thread alone (its OpenMP setting is restored
    /// afterwards); a larger one uses the calling thread's OpenMP team for
    /// the parallel sparse products. Results do not depend on the team size.
    class LinearSolver
    {
    public:
        /// One non-zero entry of A: row `equation`, column `variable` (the
        /// variable's index, locked or not).
        struct Coefficient
        {
            index_t equation;
            index_t variable;
            double value;
        };

        /// Variables all start at 0, unlocked. Refuses more than
        /// 2147483647 variables.
        explicit LinearSolver( index_t nb_variables );
        ~LinearSolver();

        LinearSolver( const LinearSolver& ) = delete;
        LinearSolver& operator=( const LinearSolver& ) = delete;

        [[nodiscard]] index_t nb_variables() const;

        /// The starting value of a free variable, the fixed value of a
        /// locked one. Only before create_system.
        void set_variable( index_t variable, double value );

        /// Only before create_system.
        void lock_variable( index_t variable );

        [[nodiscard]] bool is_variable_locked( index_t variable ) const;

        /// Freezes the free variables; once only. Refuses more than
        /// 2147483647 equations.
        void create_system( index_t nb_equations );

        /// Coefficients of the same equation and variable add up. Only after
        /// create_system and before solve.
        void add_coefficient( const Coefficient& coefficient );

        /// Sets b[equation], replacing an earlier value. Only after
        /// create_system and before solve.
        void add_rhs( index_t equation, double value );

        /// Least-squares conjugate gradient with a diagonal preconditioner,
        /// relative tolerance 1e-6, at most 10 x nb_variables iterations
        /// (locked variables counted), started from the free variables'
        /// values. Raises KernovaException "[LinearSolver::solve] Solving
        /// failed" when the tolerance is not reached, at once when a
        /// coefficient, a right-hand side entry, a locked value or a starting
        /// value is not finite; the free values are then meaningless, the
        /// locked ones kept. Only after create_system, once.
        void solve();

        /// Before create_system the value set (0 by default); afterwards the
        /// locked value, or the free variable's starting value, then its
        /// solution once solve has succeeded.
        [[nodiscard]] double variable( index_t variable ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
