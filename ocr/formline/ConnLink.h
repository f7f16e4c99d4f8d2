// Run graph of one detection strip: the black runs of every scan line as nodes, each linked to the
// overlapping runs of the two neighbouring scan lines; path tests and connected components on it.
#pragma once

#include <vector>

#include "FormRecords.h"

namespace dsline {

class ConnLink {
  public:
    ConnLink();

    void FreeMem();
    BOOL Initialize(RECT range);
    BOOL AllocNewNodes();
    int AddNewCol(const LineValley* v, int valleys, int nColNum);
    int CopyValley(const LineValley* v, int count);
    int MakeLeftConn(int c);
    int MakeRightConn(int c);
    int GetLeftMostX() const { return m_nLeftMostX; }

    BOOL IsConnected(int A, int B);
    BOOL IsLeftConnected(int A, int B);
    BOOL IsRightConnected(int A, int B);
    int IsConnected2(int A, int B, int& width, int& gap);
    int IsLeftConnected2(int A, int B, int& width, int& gap);
    int IsRightConnected2(int A, int B, int& width, int& gap);

    int GetConnComp(ConnComp& cc, int initial, BYTE* flags);
    int GetConnComp(ConnComp& cc, int initial);
    std::vector<int> GetConnComp(const ConnComp& cc, int& count);
    int GetAllConnComps();
    int RemoveNode(int n);
    int RemoveCol(int c);
    int GetColTail(int c) const;

    // Scan-line coordinate of a node, and whether an index names a node in use.
    int NodeX(int n) const { return ValleyX(m_pNode[static_cast<size_t>(n)].v); }
    bool InUse(int n) const { return n >= 0 && n < m_pEmptHead; }

    // Frontier buffers of the path tests; they start at 4000 nodes and grow for wider frontiers.
    std::vector<int> _n1, _n2;
    int m_IsHorConn;
    RECT m_rcRange;
    int m_nDepth;
    std::vector<BYTE> m_pFlag;
    std::vector<int> m_pStack;
    std::vector<int> m_pColHead;
    std::vector<ConnNode> m_pNode;
    std::vector<ConnComp> m_pConnComp;
    int m_nTotalConnComps;
    int m_pEmptHead;
    int m_nMaxNodes;
    int m_nLeftMostX;
    int m_nLeft;

  private:
    // Neighbours of the frontier `from` on one side into `to`; false when there are none.
    bool NextFrontier(const std::vector<int>& from, std::vector<int>& to, bool left) const;
    int MakeConn(int c, bool left);
    int Connected2(int A, int B, int& width, int& gap, bool left);
    void Visit(ConnComp& cc, int n, BYTE* flags, int& sp);
};

}  // namespace dsline
