/*
 * Keeps prepared statements by text in a least-recently-used list, with a capacity taken when each
 * cache is made.
 */
#include "data/drivers/sqlite_statement_cache.h"

#include <atomic>

namespace zant {

namespace {
std::atomic<std::size_t> g_cache_size{kDefaultSqliteStatementCacheSize};
}  // namespace

void SetSqliteStatementCacheSize(std::size_t size) {
  g_cache_size.store(size, std::memory_order_relaxed);
}

std::size_t SqliteStatementCacheSize() {
  return g_cache_size.load(std::memory_order_relaxed);
}

TSqliteStatementCache::TSqliteStatementCache() : capacity_(SqliteStatementCacheSize()) {}

TSqliteCachedStatement* TSqliteStatementCache::Find(const std::string& sql) {
  const auto found = entries_.find(sql);
  if (found == entries_.end()) return nullptr;
  // Splicing moves the node to the front without invalidating the iterator stored in entries_ or
  // the string its key views.
  order_.splice(order_.begin(), order_, found->second);
  return &found->second->entry;
}

TSqliteCachedStatement& TSqliteStatementCache::Put(const std::string& sql, TSqliteCachedStatement entry) {
  if (TSqliteCachedStatement* present = Find(sql)) {
    *present = std::move(entry);
    return *present;
  }
  if (order_.size() >= capacity_) {
    // The map entry is erased before pop_back, since its key views the evicted slot's own string.
    entries_.erase(order_.back().sql);
    order_.pop_back();
  }
  order_.push_front(Slot{sql, std::move(entry)});
  entries_.emplace(order_.front().sql, order_.begin());
  return order_.front().entry;
}

void TSqliteStatementCache::Clear() {
  entries_.clear();
  order_.clear();
}

}  // namespace zant
