// Memory for objects made and dropped by the thousand on one thread: a block
// given back is kept for the next of its type rather than returned to the
// heap, so that making one costs a few instructions; a thread keeps as many
// blocks as it once had in use at most.
#pragma once

#include <cstddef>
#include <new>

template <class T>
class RecycledAllocator {
 public:
  using value_type = T;

  RecycledAllocator() = default;
  template <class U>
  explicit RecycledAllocator(const RecycledAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (count != 1) return static_cast<T*>(::operator new(count * sizeof(T)));
    if (!freeBlocks_) return static_cast<T*>(::operator new(sizeof(Slot)));
    Block* block = freeBlocks_;
    freeBlocks_ = block->next;
    return reinterpret_cast<T*>(block);
  }

  void deallocate(T* object, std::size_t count) {
    if (count != 1) {
      ::operator delete(object);
      return;
    }
    freeBlocks_ = new (object) Block{freeBlocks_};
  }

  template <class U>
  bool operator==(const RecycledAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const RecycledAllocator<U>&) const {
    return false;
  }

 private:
  struct Block {
    Block* next;
  };
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Large enough for either, and aligned for either.
  union Slot {
    alignas(T) unsigned char object[sizeof(T)];
    Block block;
  };

  static thread_local Block* freeBlocks_;
};

template <class T>
thread_local typename RecycledAllocator<T>::Block* RecycledAllocator<T>::freeBlocks_ = nullptr;
